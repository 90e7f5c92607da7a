/*
 * Reads a CSV file into one entry per distinct address, in the order each address first appears.
 * process() checks the whole file's encoding first, then reads the header and checks that it holds
 * the required names. It then maps each column name to the cell index of its last occurrence in
 * Columns and walks each data row through a Row view. The first row for an address creates its
 * CSVRowData. Later rows for that address either add a log type or record a warning, with a
 * per-entry EntryIndex caching interned text ids and, for long lists, a set of log types. Warnings
 * are stored as a kind plus interned text ids and are formatted only when read. Reader and decoder
 * errors are rethrown nested inside this module's own error types.
 */
#include "ferrowick/csv_processor.h"

#include <fmt/format.h>

#include <algorithm>
#include <exception>
#include <limits>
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
    // Only bytes of 0x7F and below can match, whatever the signedness of char, so no byte above
    // 0x7F is ever trimmed.
    return (c >= '\x09' && c <= '\x0d') || (c >= '\x1c' && c <= '\x1f') || c == ' ';
}

// Returns a view into the same text; an empty or all-white text gives an empty view.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_white(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_white(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

// ---- Warnings ----------------------------------------------------------------------------------

std::uint32_t CSVWarnings::intern(std::string_view text) {
    // The same text always yields the same id, so an address named in many warnings is stored
    // once.
    if (const auto found = _ids.find(text); found != _ids.end()) return found->second;
    // The size is checked before the text is added, so every id fits in 32 bits.
    if (_texts.size() >= std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("too many distinct warning texts");
    }
    // An id is the text's position in _texts, which is how operator[] finds it again.
    const auto id = static_cast<std::uint32_t>(_texts.size());
    _texts.emplace_back(text);
    _ids.emplace(std::string(text), id);
    return id;
}

void CSVWarnings::add_duplicate_log_type(std::uint32_t log_type, std::uint32_t ip) {
    // This kind uses two texts; the third slot stays 0 and is never read.
    _items.push_back({Kind::DUPLICATE_LOG_TYPE, {log_type, ip, 0}});
}

void CSVWarnings::add_second_loc_name(std::uint32_t ip, std::uint32_t loc_name,
                                      std::uint32_t new_loc_name) {
    _items.push_back({Kind::SECOND_LOC_NAME, {ip, loc_name, new_loc_name}});
}

// at() throws std::out_of_range for an index past size(). Every kind other than a duplicate log
// type is formatted as a second loc_name.
std::string CSVWarnings::operator[](std::size_t i) const {
    const Item& item = _items.at(i);
    const auto text = [&](int n) -> const std::string& { return _texts[item.texts[n]]; };
    if (item.kind == Kind::DUPLICATE_LOG_TYPE) {
        return fmt::format(
            "Duplicate log_type '{}' for IP address '{}'. The first occurrence will be used.",
            text(0), text(1));
    }
    return fmt::format(
        "Two loc_names were provided for the same IP address '{}'. The first loc_name, '{}', "
        "will be used, and the second, '{}', will be discarded.",
        text(0), text(1), text(2));
}

std::vector<std::string> CSVWarnings::texts() const {
    std::vector<std::string> all;
    all.reserve(size());
    for (std::size_t i = 0; i < size(); ++i) all.push_back((*this)[i]);
    return all;
}

// ---- Columns and rows --------------------------------------------------------------------------

// The header's columns: each name once, at the place of its first occurrence, its cell taken
// from its last occurrence.
struct CSVProcessor::Columns {
    std::vector<std::string> names;
    std::vector<std::size_t> source;  // the cell index of each name
    std::size_t header_width = 0;     // the header's cell count, repeated names included
    // The columns the reader uses, by their place in `names`.
    std::size_t ip = 0;
    std::size_t log_type = 0;
    std::size_t loc_name = 0;
    std::optional<std::size_t> username;
    std::optional<std::size_t> password;

    // `header` holds every required name.
    explicit Columns(const std::vector<std::string>& header) : header_width(header.size()) {
        std::unordered_map<std::string_view, std::size_t> by_name;
        for (std::size_t i = 0; i < header.size(); ++i) {
            // A repeated name keeps its first place but takes the later cell index. For the header
            // ip,log_type,ip, names is [ip, log_type], source is [2, 1] and header_width is 3.
            const auto [it, added] = by_name.try_emplace(header[i], names.size());
            if (added) {
                names.push_back(header[i]);
                source.push_back(i);
            } else {
                source[it->second] = i;
            }
        }
        const auto find = [&](std::string_view name) -> std::optional<std::size_t> {
            const auto it = by_name.find(name);
            if (it == by_name.end()) return std::nullopt;
            return it->second;
        };
        // value() throws on a missing name, so the header must already have passed
        // _validate_csv_structure.
        ip = find(CONFIG.files.CSV_FIELD_IP).value();
        log_type = find(CONFIG.files.CSV_FIELD_LOG_TYPE).value();
        loc_name = find(CONFIG.files.CSV_FIELD_LOC_NAME).value();
        // Optional columns stay absent when the header lacks them.
        username = find(CONFIG.files.CSV_FIELD_USERNAME);
        password = find(CONFIG.files.CSV_FIELD_PASSWORD);
    }
};

// One data row as its columns see it: a cell per column, absent where a short row ends, and
// the cells past the header's width as the overflow list.
class CSVProcessor::Row {
public:
    // Holds references only: the Columns and the record must outlive the Row, which is made afresh
    // for each record the reader fills.
    Row(const Columns& columns, const csv::Record& record, long long number)
        : _columns(columns), _record(record), _number(number) {}

    const Columns& columns() const { return _columns; }

    // The cell of column `column`, absent when the row ends before it.
    std::optional<std::string_view> cell(std::size_t column) const {
        // A short row has fewer cells than the header, so a column mapped past its end has no
        // cell.
        const std::size_t at = _columns.source[column];
        if (at >= _record.size()) return std::nullopt;
        return _record[at];
    }
    // The cell of column `column`, which the row must have.
    std::string_view required_cell(std::size_t column) const {
        const auto value = cell(column);
        if (!value) {
            // For example: "Row 5 ends before its 'loc_name' cell: it holds 2 of the header row's
            // 3 cells".
            throw MissingCellError(fmt::format(
                "Row {} ends before its '{}' cell: it holds {} of the header row's {} cells",
                _number, _columns.names[column], _record.size(), _columns.header_width));
        }
        return *value;
    }
    // The cells past the header's width.
    std::vector<std::string_view> overflow() const {
        std::vector<std::string_view> cells;
        // Starts at header_width, which counts repeated names, so cells that a repeated name's
        // first occurrence would claim are not overflow.
        for (std::size_t i = _columns.header_width; i < _record.size(); ++i)
            cells.push_back(_record[i]);
        return cells;
    }

private:
    const Columns& _columns;
    const csv::Record& _record;
    long long _number;
};

// ---- The reader --------------------------------------------------------------------------------

CSVProcessor::CSVProcessor(const std::filesystem::path& file_path)
    : _file_path(file_path), _required_fields(_get_required_fields()) {}

std::string CSVProcessor::_path_text() const {
    return platform::paths::native_path_text(_file_path);
}

// Taken from the model's field list, so validation follows whichever fields the model marks as
// required.
std::vector<std::string> CSVProcessor::_get_required_fields() {
    std::vector<std::string> names;
    for (const auto& field : LogCharacteristicsModel::model_fields())
        if (field.required) names.emplace_back(field.name);
    return names;
}

void CSVProcessor::_validate_csv_structure(
    const std::optional<std::vector<std::string>>& fieldnames) const {
    // A file with no records at all, or a header with no cells, is refused before any row is read.
    if (!fieldnames || fieldnames->empty()) {
        throw CSVValidationError(_path_text(), "CSV file has no header row");
    }
    // Missing means required and absent from the header; a name repeated in the header is counted
    // once.
    std::set<std::string> missing(_required_fields.begin(), _required_fields.end());
    for (const auto& name : *fieldnames) missing.erase(name);
    if (!missing.empty()) throw MissingRequiredFieldsError(_path_text(), missing);
}

std::optional<std::string> CSVProcessor::_extract_field_value(const Row& row,
                                                              std::optional<std::size_t> column) {
    if (!column) return std::nullopt;  // the optional column is not in the header
    const auto value = row.cell(*column);
    // A missing or empty cell gives nothing, but a cell of only white space gives an empty string,
    // because trimming happens after this check.
    if (!value || value->empty()) return std::nullopt;
    return std::string(trimmed(*value));
}

// Up to this many log types, an address's list is scanned; beyond it, a set answers.
constexpr std::size_t SCANNED_LOG_TYPES = 16;

bool CSVProcessor::_has_log_type(const CSVRowData& data, const EntryIndex& index,
                                 std::string_view log_type) {
    // The set exists only after the list has grown past SCANNED_LOG_TYPES; until then a linear
    // scan answers.
    if (index.log_types) return index.log_types->contains(log_type);
    return std::find(data.log_type.begin(), data.log_type.end(), log_type) != data.log_type.end();
}

void CSVProcessor::_add_log_type(CSVRowData& data, EntryIndex& index, std::string_view log_type) {
    data.log_type.emplace_back(log_type);
    if (index.log_types) {
        index.log_types->emplace(log_type);
    } else if (data.log_type.size() > SCANNED_LOG_TYPES) {
        index.log_types = std::make_unique<decltype(index.log_types)::element_type>(
            data.log_type.begin(), data.log_type.end());
    }
}

// UNSET marks a text not yet interned, so each entry interns its address and first loc_name at
// most once through this cache.
std::uint32_t CSVProcessor::_text_id(std::uint32_t& cached, std::string_view text) {
    if (cached == EntryIndex::UNSET) cached = _warnings.intern(text);
    return cached;
}

CSVRowData CSVProcessor::_create_new_entry(const Row& row) {
    const Columns& columns = row.columns();
    CSVRowData data;
    // The log type and loc_name are stored trimmed; a row too short to hold either throws
    // MissingCellError.
    data.log_type.emplace_back(trimmed(row.required_cell(columns.log_type)));
    data.loc_name = trimmed(row.required_cell(columns.loc_name));
    data.username = _extract_field_value(row, columns.username);
    data.password = _extract_field_value(row, columns.password);
    return data;
}

void CSVProcessor::_handle_duplicate_ip(CSVRowData& existing_data, const Row& row,
                                        std::string_view ip, EntryIndex& index) {
    const Columns& columns = row.columns();
    const std::string_view new_log_type = trimmed(row.required_cell(columns.log_type));
    // The comparison uses the trimmed value, so " a" in a later row is a duplicate of "a".
    if (_has_log_type(existing_data, index, new_log_type)) {
        // The row is dropped whole: its location cell is not even read.
        _warnings.add_duplicate_log_type(_warnings.intern(new_log_type),
                                         _text_id(index.ip_text, ip));
        return;
    }
    const std::string_view new_loc_name = trimmed(row.required_cell(columns.loc_name));
    // The stored loc_name is already trimmed. A different one is reported on every row that brings
    // it, but the first loc_name stays and the row's log type is still added.
    if (new_loc_name != existing_data.loc_name) {
        _warnings.add_second_loc_name(_text_id(index.ip_text, ip),
                                      _text_id(index.loc_name_text, existing_data.loc_name),
                                      _warnings.intern(new_loc_name));
    }
    _add_log_type(existing_data, index, new_log_type);
}

std::string CSVProcessor::_format_row_for_error(const Row& row, std::size_t max_length) {
    // With max_length 3, "abcdef" becomes "abc..."; a text of 3 bytes or fewer is kept whole.
    const auto cut = [max_length](std::string_view text) {
        return text.size() > max_length ? std::string(text.substr(0, max_length)) + "..."
                                        : std::string(text);
    };
    std::vector<std::string> entries;
    const auto& names = row.columns().names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto value = row.cell(i);
        // A column the row ends before shows as None.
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
        // The decoder's error stays attached as the nested cause, where error_trace and cause_text
        // can reach it.
        std::throw_with_nested(
            CSVEncodingError(_path_text(), std::string(CONFIG.files.CSV_ENCODING), error.what()));
    }

    CSVEntries entries;
    // _entry_index runs parallel to `entries`. Clearing it lets a second call start fresh.
    _entry_index.clear();
    // Address -> place in `entries`.
    std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>> index;
    try {
        csv::RecordReader reader(_file_path);
        csv::Record record;
        std::optional<std::vector<std::string>> fieldnames;
        // The first record is the header. With no record at all, fieldnames stays absent and
        // validation reports a missing header.
        if (reader.next(record)) fieldnames = record.cells();
        _validate_csv_structure(fieldnames);
        const Columns columns(*fieldnames);

        // The header counts as row 1, so the first data row is 2. Skipped empty lines do not
        // advance the count.
        long long row_num = 1;
        while (reader.next(record)) {
            if (record.empty()) continue;  // an empty line holds no record
            const Row row(columns, record, ++row_num);
            const auto ip = row.cell(columns.ip);
            // A missing cell or one of only white space stops the whole read; the message includes
            // the row's cells.
            if (!ip || trimmed(*ip).empty()) {
                throw InvalidFieldValueError(std::string(CONFIG.files.CSV_FIELD_IP),
                                             ip ? std::optional<std::string>(*ip) : std::nullopt,
                                             fmt::format("Empty IP address in row {}. ", row_num) +
                                                 _format_row_for_error(row));
            }
            if (const auto found = index.find(*ip); found != index.end()) {
                _handle_duplicate_ip(entries[found->second].second, row, *ip,
                                     _entry_index[found->second]);
            } else {
                CSVRowData data = _create_new_entry(row);
                // entries.size() is read before the push, so it equals the new entry's position.
                index.emplace(*ip, entries.size());
                entries.emplace_back(std::string(*ip), std::move(data));
                // Keeps _entry_index the same length as entries, so the same position addresses
                // both.
                _entry_index.emplace_back();
            }
        }
        // The count is still 1 only when no non-empty data row followed the header.
        if (row_num == 1) throw EmptyCSVError(_path_text());
    } catch (const csv::CSVReaderError& error) {
        // Reader failures carry no row value, and the reader's error is kept as the nested cause.
        std::throw_with_nested(MalformedCSVError(
            _path_text(), std::nullopt, std::string("CSV parsing error: ") + error.what()));
    }
    return entries;
}

}  // namespace ferrowick
