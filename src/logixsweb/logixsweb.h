#pragma once
// The ElectroLogIXS client library. Its surface: LogixLoginHash, DisconnectError, IXSInterface,
// IXSInterfaceException, IXSInterfaceReceiveSignals, IXSInterfaceSendSignals, IXSLogOptions,
// IXSLogPageInfo, UsernamePasswordError, WebpageFormatError, WrongLogError.

#include "logixsweb/ixs_interface.h"
#include "logixsweb/logix_login_hash.h"
#include "logixsweb/types.h"
