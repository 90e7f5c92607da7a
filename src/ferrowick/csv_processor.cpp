#include "ferrowick/csv_processor.h"

#include <fmt/format.h>

#include <exception>
#include <set>

#include "ferrowick/csv_reader.h"
#include "ferrowick/exceptions.h"
#include "ferrowick/log_characteristics_model.h"
#include "platform/literal.h"
#include "platform/paths.h"

namespace ferrowick {

namespace {

// The white space of every trim: 0x09-0x0D, 0x1C-0x1F and the blank.
bool is_white(char c) {
    return (c >= '\x09' && c <= '\x0d') || (c >= '\x1c' && c <= '\x1f') || c == ' ';
}

std::string trimmed(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && is_white(text[begin])) ++begin;
    while (end > begin && is_white(text[end - 1])) --end;
    return std::string(text.substr(begin, end - begin));
}

std::string pair_key(std::string_view ip, std::string_view log_type) {
    std::string key;
    key.reserve(ip.size() + 1 + log_type.size());
    key.append(ip).push_back('\0');
    key.append(log_type);
    return key;
}

}  // namespace

// The header's columns: each name once, at the place of its first occurrence, its cell taken
// from its last occurrence.
struct CSVProcessor::Columns {
    std::vector<std::string> names;
    std::vector<std::size_t> source;  // the cell index of each name
    std::size_t header_width = 0;     // the header's cell count, repeated names included
    std::unordered_map<std::string, std::size_t> by_name;

    explicit Columns(const std::vector<std::string>& header) : header_width(header.size()) {
        for (std::size_t i = 0; i < header.size(); ++i) {
            const auto [it, added] = by_name.try_emplace(header[i], names.size());
            if (added) {
                names.push_back(header[i]);
                source.push_back(i);
            } else {
                source[it->second] = i;
            }
        }
    }
};

// One data row as its columns see it: a cell per column, absent where a short row ends, and
// the cells past the header's width as the overflow list.
class CSVProcessor::Row {
public:
    Row(const Columns& columns, const csv::Record& record, long long number)
        : _columns(columns), _record(record), _number(number) {}

    long long number() const { return _number; }
    const Columns& columns() const { return _columns; }

    // The cell of column `index`, absent when the row ends before it.
    std::optional<std::string_view> cell(std::size_t index) const {
        const std::size_t at = _columns.source[index];
        if (at >= _record.size()) return std::nullopt;
        return _record[at];
    }
    // Whether the header has a column `name`.
    bool has_column(std::string_view name) const {
        return _columns.by_name.contains(std::string(name));
    }
    // The cell of column `name`, which the header has; absent when the row ends before it.
    std::optional<std::string_view> cell(std::string_view name) const {
        return cell(_columns.by_name.at(std::string(name)));
    }
    // The cell of column `name`, which the row must have.
    std::string_view required_cell(std::string_view name) const {
        const auto value = cell(name);
        if (!value) {
            throw MissingCellError(fmt::format(
                "Row {} ends before its '{}' cell: it holds {} of the header row's {} cells",
                _number, name, _record.size(), _columns.header_width));
        }
        return *value;
    }
    // The cells past the header's width.
    std::vector<std::string_view> overflow() const {
        std::vector<std::string_view> cells;
        for (std::size_t i = _columns.header_width; i < _record.size(); ++i)
            cells.push_back(_record[i]);
        return cells;
    }

private:
    const Columns& _columns;
    const csv::Record& _record;
    long long _number;
};

CSVProcessor::CSVProcessor(const std::filesystem::path& file_path)
    : _file_path(file_path), _required_fields(_get_required_fields()) {}

std::string CSVProcessor::_path_text() const {
    return platform::paths::native_path_text(_file_path);
}

std::vector<std::string> CSVProcessor::_get_required_fields() {
    std::vector<std::string> names;
    for (const auto& field : LogCharacteristicsModel::model_fields())
        if (field.required) names.emplace_back(field.name);
    return names;
}

void CSVProcessor::_validate_csv_structure(
    const std::optional<std::vector<std::string>>& fieldnames) const {
    if (!fieldnames || fieldnames->empty()) {
        throw CSVValidationError(_path_text(), "CSV file has no header row");
    }
    std::set<std::string> missing(_required_fields.begin(), _required_fields.end());
    for (const auto& name : *fieldnames) missing.erase(name);
    if (!missing.empty()) throw MissingRequiredFieldsError(_path_text(), missing);
}

std::optional<std::string> CSVProcessor::_extract_field_value(const Row& row,
                                                              std::string_view field_name) {
    if (!row.has_column(field_name)) return std::nullopt;
    const auto value = row.cell(field_name);
    if (!value || value->empty()) return std::nullopt;
    return trimmed(*value);
}

CSVRowData CSVProcessor::_create_new_entry(const Row& row, const std::string& ip) {
    CSVRowData data;
    data.log_type.push_back(trimmed(row.required_cell(CONFIG.files.CSV_FIELD_LOG_TYPE)));
    data.loc_name = trimmed(row.required_cell(CONFIG.files.CSV_FIELD_LOC_NAME));
    data.username = _extract_field_value(row, CONFIG.files.CSV_FIELD_USERNAME);
    data.password = _extract_field_value(row, CONFIG.files.CSV_FIELD_PASSWORD);
    _pairs.insert(pair_key(ip, data.log_type.front()));
    return data;
}

void CSVProcessor::_handle_duplicate_ip(CSVRowData& existing_data, const Row& row,
                                        const std::string& ip) {
    std::string new_log_type = trimmed(row.required_cell(CONFIG.files.CSV_FIELD_LOG_TYPE));
    std::string key = pair_key(ip, new_log_type);
    if (_pairs.contains(key)) {
        // The row is dropped whole: its location cell is not even read.
        _warnings.push_back(fmt::format(
            "Duplicate log_type '{}' for IP address '{}'. The first occurrence will be used.",
            new_log_type, ip));
        return;
    }
    const std::string new_loc_name = trimmed(row.required_cell(CONFIG.files.CSV_FIELD_LOC_NAME));
    if (new_loc_name != existing_data.loc_name) {
        _warnings.push_back(fmt::format(
            "Two loc_names were provided for the same IP address '{}'. The first loc_name, "
            "'{}', will be used, and the second, '{}', will be discarded.",
            ip, existing_data.loc_name, new_loc_name));
    }
    _pairs.insert(std::move(key));
    existing_data.log_type.push_back(std::move(new_log_type));
}

std::string CSVProcessor::_format_row_for_error(const Row& row, std::size_t max_length) {
    const auto cut = [max_length](std::string_view text) {
        return text.size() > max_length ? std::string(text.substr(0, max_length)) + "..."
                                        : std::string(text);
    };
    std::vector<std::string> entries;
    const auto& names = row.columns().names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto value = row.cell(i);
        entries.push_back(names[i] + "='" + (value ? cut(*value) : std::string("None")) + "'");
    }
    const auto overflow = row.overflow();
    if (!overflow.empty()) {
        std::vector<std::string> cells;
        for (std::size_t i = 0; i < overflow.size() && i < max_length; ++i)
            cells.push_back(platform::literal::text_literal(overflow[i]));
        std::string list = "[" + fmt::format("{}", fmt::join(cells, ", ")) + "]";
        if (overflow.size() > max_length) list += "...";
        entries.push_back("None='" + list + "'");
    }
    return "Row data: {" + fmt::format("{}", fmt::join(entries, ", ")) + "}";
}

CSVEntries CSVProcessor::process() {
    try {
        // The whole file is checked before its first record is read, so that a byte the
        // encoding cannot decode wins over a fault of any row before it.
        csv::check_ascii(_file_path);
    } catch (const csv::CSVDecodeError& error) {
        std::throw_with_nested(
            CSVEncodingError(_path_text(), std::string(CONFIG.files.CSV_ENCODING), error.what()));
    }

    CSVEntries entries;
    std::unordered_map<std::string, std::size_t> index;  // address -> place in `entries`
    try {
        csv::RecordReader reader(_file_path);
        csv::Record record;
        std::optional<std::vector<std::string>> fieldnames;
        if (reader.next(record)) fieldnames = record.cells();
        _validate_csv_structure(fieldnames);
        const Columns columns(*fieldnames);
        const std::size_t ip_column = columns.by_name.at(std::string(CONFIG.files.CSV_FIELD_IP));

        long long row_num = 1;
        while (reader.next(record)) {
            if (record.empty()) continue;  // an empty line holds no record
            const Row row(columns, record, ++row_num);
            const auto ip_cell = row.cell(ip_column);
            if (!ip_cell || trimmed(*ip_cell).empty()) {
                throw InvalidFieldValueError(
                    std::string(CONFIG.files.CSV_FIELD_IP),
                    ip_cell ? std::optional<std::string>(*ip_cell) : std::nullopt,
                    fmt::format("Empty IP address in row {}. ", row_num) +
                        _format_row_for_error(row));
            }
            std::string ip(*ip_cell);
            if (const auto found = index.find(ip); found != index.end()) {
                _handle_duplicate_ip(entries[found->second].second, row, ip);
            } else {
                CSVRowData data = _create_new_entry(row, ip);
                index.emplace(ip, entries.size());
                entries.emplace_back(std::move(ip), std::move(data));
            }
        }
        if (row_num == 1) throw EmptyCSVError(_path_text());
    } catch (const csv::CSVReaderError& error) {
        std::throw_with_nested(MalformedCSVError(
            _path_text(), std::nullopt, std::string("CSV parsing error: ") + error.what()));
    }
    return entries;
}

}  // namespace ferrowick
