/*
 * Forwards the output calls to the table that process_units returns, so a unit connected by
 * open_unit is found again by the later writes and by close_unit, which name it by number alone.
 */
#include "record_output.hpp"

#include "unit_table.hpp"

namespace longwave {

void open_unit(std::int32_t unit, std::string_view file_name, unit_status) {
    process_units().open(unit, file_name);
}

void close_unit(std::int32_t unit) { process_units().close(unit); }

void write_list(console_t, std::initializer_list<list_item> items) {
    process_units().write_console(items);
}

void write_list(std::int32_t unit, std::initializer_list<list_item> items) {
    process_units().write_list(unit, items);
}

void write_formatted(std::int32_t unit, std::initializer_list<float> values) {
    process_units().write_formatted(unit, values);
}

}  // namespace longwave
