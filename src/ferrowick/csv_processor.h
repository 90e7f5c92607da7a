#pragma once
// The reader of the CSV location list: one record per address, with the address's log types in
// row order, and a warning for each conflict that merging a repeated address settles.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "ferrowick/config.h"

namespace ferrowick {

namespace csv {
class Record;
}

// The records of a list by address (the address cell exactly as written), in the order of
// each address's first row.
using CSVEntries = std::vector<std::pair<std::string, CSVRowData>>;

// A data row that ends before a cell the reader must have (its log type, or the location name
// of a new address or new log type). Not an error of the application's input checks: it ends
// the run. The text names the row, the column and the cell counts.
class MissingCellError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Transparent hashing, so that a text can be looked up by a string_view without a copy.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const noexcept {
        return std::hash<std::string_view>{}(text);
    }
};

// The warnings of one reading, kept as references into a table of distinct texts so that a
// list that repeats itself row after row costs a few bytes per warning, not a whole text.
class CSVWarnings {
public:
    // The number of warnings.
    std::size_t size() const noexcept { return _items.size(); }
    bool empty() const noexcept { return _items.empty(); }
    // Warning `i` (0-based), in the order it was gathered.
    std::string operator[](std::size_t i) const;
    // Every warning as a text, in order.
    std::vector<std::string> texts() const;

    // The id of `text` in the table of distinct texts, adding it when new.
    std::uint32_t intern(std::string_view text);
    // Gathers "Duplicate log_type ..." for a log type of an address, both given by their ids.
    void add_duplicate_log_type(std::uint32_t log_type, std::uint32_t ip);
    // Gathers "Two loc_names were provided ..." for an address and its two names, by their ids.
    void add_second_loc_name(std::uint32_t ip, std::uint32_t loc_name, std::uint32_t new_loc_name);

private:
    enum class Kind : std::uint8_t { DUPLICATE_LOG_TYPE, SECOND_LOC_NAME };
    struct Item {
        Kind kind;
        std::uint32_t texts[3];
    };

    std::vector<Item> _items;
    std::vector<std::string> _texts;
    std::unordered_map<std::string, std::uint32_t, TextHash, std::equal_to<>> _ids;
};

class CSVProcessor {
public:
    // Keeps the path of the list; touches no file.
    explicit CSVProcessor(const std::filesystem::path& file_path);

    // Reads the whole list once and returns its records; throws CSVEncodingError,
    // MalformedCSVError, CSVValidationError, MissingRequiredFieldsError, EmptyCSVError or
    // InvalidFieldValueError for a list it rejects, the file system's error when the file
    // cannot be read, and MissingCellError for a short row it cannot use.
    CSVEntries process();

    // The warnings gathered so far, in row order.
    const CSVWarnings& warnings() const noexcept { return _warnings; }
    // The path of the list.
    const std::filesystem::path& file_path() const noexcept { return _file_path; }

private:
    class Row;
    struct Columns;

    static std::vector<std::string> _get_required_fields();
    void _validate_csv_structure(const std::optional<std::vector<std::string>>& fieldnames) const;
    static std::optional<std::string> _extract_field_value(const Row& row,
                                                           std::optional<std::size_t> column);
    // What the reading keeps beside each entry, so that a repeated row costs no search through
    // the whole list.
    struct EntryIndex {
        std::uint32_t ip_text = UNSET;  // its id among the warnings' texts, once it has one
        std::uint32_t loc_name_text = UNSET;
        // The entry's log types, once there are too many for a scan of the list.
        std::unique_ptr<std::unordered_set<std::string, TextHash, std::equal_to<>>> log_types;
        static constexpr std::uint32_t UNSET = UINT32_MAX;
    };
    CSVRowData _create_new_entry(const Row& row);
    void _handle_duplicate_ip(CSVRowData& existing_data, const Row& row, std::string_view ip,
                              EntryIndex& index);
    static std::string _format_row_for_error(const Row& row, std::size_t max_length = 100);
    // The text form of the path, as messages show it.
    std::string _path_text() const;

    // Whether the entry already has `log_type`.
    static bool _has_log_type(const CSVRowData& data, const EntryIndex& index,
                              std::string_view log_type);
    // Adds `log_type` to the entry.
    static void _add_log_type(CSVRowData& data, EntryIndex& index, std::string_view log_type);
    std::uint32_t _text_id(std::uint32_t& cached, std::string_view text);

    const std::filesystem::path _file_path;
    const std::vector<std::string> _required_fields;
    CSVWarnings _warnings;
    std::vector<EntryIndex> _entry_index;
};

}  // namespace ferrowick
