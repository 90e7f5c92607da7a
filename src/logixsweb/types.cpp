/*
 * Lists the log kinds by member name, and keeps each IXSMessage as a short vector of member and
 * payload pairs searched in order, where adding a member already present replaces its payload in
 * place.
 */
#include "logixsweb/types.h"

#include <algorithm>

namespace logixsweb {

const std::vector<std::pair<std::string, IXSLogPageInfo>>& IXSLogOptions::members() {
    // Built once, on the first call; later calls return the same vector.
    static const std::vector<std::pair<std::string, IXSLogPageInfo>> listing = [] {
        std::vector<std::pair<std::string, IXSLogPageInfo>> all{
            {"DATA_LOG", DATA_LOG},
            {"XING_EVENT_LOG", XING_EVENT_LOG},
            {"TRAIN_RECORD_LOG", TRAIN_RECORD_LOG},
            {"TRAIN_DATA_LOG", TRAIN_DATA_LOG},
            {"RING_STATUS_LOG", RING_STATUS_LOG},
        };
        // Sorting by name gives DATA_LOG, RING_STATUS_LOG, TRAIN_DATA_LOG, TRAIN_RECORD_LOG,
        // XING_EVENT_LOG.
        std::sort(all.begin(), all.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        return all;
    }();
    return listing;
}

void IXSMessage::add(IXSInterfaceSendSignals member, IXSPayload payload) {
    for (auto& entry : _entries) {
        if (entry.first == member) {
            entry.second = std::move(payload);
            return;
        }
    }
    _entries.emplace_back(member, std::move(payload));
}

bool IXSMessage::contains(IXSInterfaceSendSignals member) const {
    return std::any_of(_entries.begin(), _entries.end(),
                       [member](const Entry& entry) { return entry.first == member; });
}

const IXSPayload& IXSMessage::at(IXSInterfaceSendSignals member) const {
    for (const auto& entry : _entries)
        if (entry.first == member) return entry.second;
    // The member appears by its enum number, so a missing STATUS_UPDATE_DURATION reads as member
    // 10.
    throw std::out_of_range("message holds no entry for member " +
                            std::to_string(static_cast<int>(member)));
}

}  // namespace logixsweb
