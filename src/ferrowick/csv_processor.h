#pragma once
// The reader of the CSV location list: one record per address, with the address's log types in
// row order, and a warning for each conflict that merging a repeated address settles.

#include <cstddef>
#include <filesystem>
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
    const std::vector<std::string>& warnings() const noexcept { return _warnings; }
    // The path of the list.
    const std::filesystem::path& file_path() const noexcept { return _file_path; }

private:
    class Row;
    struct Columns;

    static std::vector<std::string> _get_required_fields();
    void _validate_csv_structure(const std::optional<std::vector<std::string>>& fieldnames) const;
    static std::optional<std::string> _extract_field_value(const Row& row,
                                                           std::string_view field_name);
    CSVRowData _create_new_entry(const Row& row, const std::string& ip);
    void _handle_duplicate_ip(CSVRowData& existing_data, const Row& row, const std::string& ip);
    static std::string _format_row_for_error(const Row& row, std::size_t max_length = 100);
    // The text form of the path, as messages show it.
    std::string _path_text() const;

    const std::filesystem::path _file_path;
    const std::vector<std::string> _required_fields;
    std::vector<std::string> _warnings;
    // Every (address, log type) pair met, as address + NUL + log type (the file holds no NUL),
    // so that a repeated pair is found in constant time however many rows an address has.
    std::unordered_set<std::string> _pairs;
};

}  // namespace ferrowick
