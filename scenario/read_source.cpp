// [source]: the seafloor's motion, a table of displacements or a fault's
// parameters.
#include "reading.hpp"

#include "csv_table.hpp"

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace longwave::scenario::reading {

namespace {

// These four limits serve the at_most checks in read_source. They are inclusive, so a slip of
// exactly 100 m passes, and they bound the magnitude, so a slip of -120 m is refused like one of
// 120 m.
constexpr double earth_half_circumference = 2.0e7;  // m
constexpr double deepest_fault = 7.0e5;             // m
constexpr double widest_fault = 1.0e6;              // m
constexpr double largest_slip = 100.0;              // m

}  // namespace

// Fills s_.seafloor from the keys of the chosen kind and refuses keys that belong to another. The
// model kind must be read first, since a moving bed is accepted only under fv and sgn; kind "none"
// passes under every solver.
void reader::read_source(const section& q) {
    q.refuse_unknown();
    source_settings& sr = s_.seafloor;
    sr.kind = q.choice("kind", source_kind_names, source_kind::none);
    const std::string kind = kind_text(q, name_of(sr.kind));
    if (sr.kind != source_kind::none && s_.model.kind != model_kind::fv && s_.model.kind != model_kind::sgn)
        q.fail("kind", "a moving seafloor needs model kind \"fv\" or \"sgn\", got " + in_quotes(name_of(s_.model.kind)));
    switch (sr.kind) {
    case source_kind::none: q.refuse_inapplicable({"kind"}, kind); return;
    case source_kind::table:
        q.refuse_inapplicable({"kind", "file", "t", "x", "dz"}, kind);
        read_displacement_table(q, sr);
        return;
    case source_kind::okada: {
        q.refuse_inapplicable({"kind", "top_x", "top_depth", "dip", "width", "slip", "rake", "dips_towards",
                               "rise_time"}, kind);
        // Only rake, dips_towards and rise_time draw on these defaults. The position, depth, dip,
        // width and slip of the fault are passed without one.
        const source_settings defaults;
        // Bounds of the Earth's faults, far beyond any known, so that no
        // figure of the fault takes the bed's or the grid's digits away (a
        // slip of 1e30 m moved the bed by 4e29 m).
        const auto at_most = [&](const char* key, double value, double most, const std::string& why) {
            // Written as a negated <= so that a NaN, which fails every comparison, is refused as
            // well. The words "in magnitude" are left out for width and top_depth, which are read
            // as positive and so have no negative side.
            if (!(std::fabs(value) <= most))
                q.fail(key, "must be at most " + shortest_text(most) + " m" +
                                (std::string_view(key) == "width" || std::string_view(key) == "top_depth"
                                     ? ""
                                     : " in magnitude") +
                                " (" + why + "), got " + shortest_text(value));
        };
        sr.top_x = q.real("top_x", bound::any, std::nullopt);
        at_most("top_x", sr.top_x, earth_half_circumference,
                "half the Earth's circumference: no place on it lies farther along its surface");
        sr.top_depth = q.real("top_depth", bound::positive, std::nullopt);
        at_most("top_depth", sr.top_depth, deepest_fault, "no earthquake is known deeper than about 700 km");
        sr.dip = q.real("dip", bound::positive, std::nullopt);
        // The lower end is already held by bound::positive, so only the upper one is tested here:
        // a vertical fault at 90 degrees is accepted, a flat one at 0 is not.
        if (sr.dip > 90) q.fail("dip", "must be > 0 and <= 90 degrees, got " + shortest_text(sr.dip));
        sr.width = q.real("width", bound::positive, std::nullopt);
        at_most("width", sr.width, widest_fault, "five times the widest ruptures known, about 200 km down the dip");
        sr.slip = q.real("slip", bound::any, std::nullopt);
        at_most("slip", sr.slip, largest_slip, "above the largest slips inferred for any earthquake, 50 to 80 m off Tohoku in 2011");
        sr.rake = q.real("rake", bound::any, defaults.rake);
        // Both ends are accepted, so -180 and 180 are each valid and are kept as given, without
        // being folded into one.
        if (!(sr.rake >= -180 && sr.rake <= 180))
            q.fail("rake", "must be from -180 to 180 degrees, got " + shortest_text(sr.rake));
        sr.dips_towards = q.word("dips_towards", direction_names, defaults.dips_towards);
        sr.rise_time = q.real("rise_time", bound::non_negative, defaults.rise_time);
        return;
    }
    }
}

// A table of the bed's displacement over times and abscissae: a CSV file
// of t, x, dz whose rows of one time stand together, every time over the
// same x; or inline arrays t, x and dz (one array of x.size() values per
// time).
void reader::read_displacement_table(const section& q, source_settings& sr) {
    // The first element has nothing before it and counts as rising, which spares the callers a
    // test and keeps v[i - 1] from reaching before the start.
    const auto rising = [](const std::vector<double>& v, std::size_t i) { return i == 0 || v[i] > v[i - 1]; };
    if (q.has("file")) {
        for (const auto* c : {"t", "x", "dz"})
            if (q.has(c)) q.fail_key(c, "not with " + q.dotted("file") + ": give the table in one place");
        const auto name = q.text("file");
        if (name->empty()) q.fail("file", "empty file name");
        const std::filesystem::path file = base_ / *name;
        const std::string key = q.dotted("file");
        const csv_table table = read_csv_table(file, {"t", "x", "dz"}, key);
        const auto& t = table.columns[0];
        const auto& x = table.columns[1];
        const auto fail = [&](std::size_t row, const std::string& why) {
            // table.lines turns a row of the table into its line in the file, so the message leads
            // to the place to edit.
            throw scenario_error(file.string() + ":" + std::to_string(table.lines[row]) + ": " + key + ": " + why);
        };
        std::size_t in_time = 0;  // the row's place among those of its time
        for (std::size_t r = 0; r < t.size(); ++r) {
            // Times are compared exactly: two rows belong to one time only if their t reads as the
            // same double.
            const bool new_time = r == 0 || t[r] != t[r - 1];
            // Refusing a decrease also keeps the rows of a time together. With t = 0, 0, 1, 1, 0
            // the fifth row fails here instead of opening time 0 a second time, so sr.t ends up
            // strictly increasing.
            if (r > 0 && t[r] < t[r - 1])
                fail(r, "t must not decrease: " + shortest_text(t[r]) + " follows " + shortest_text(t[r - 1]));
            if (new_time) {
                // The loop appends to sr.t, sr.x and sr.dz and takes a size of 1 to mean the first
                // time, so all three must be empty on entry.
                sr.t.push_back(t[r]);
                in_time = 0;
            }
            // The rows of the first time define the abscissae; those of later times must repeat
            // them exactly, in the same order.
            if (sr.t.size() == 1) {
                sr.x.push_back(x[r]);
                // The value was pushed just above, so in_time is the index of the last element of
                // sr.x.
                if (!rising(sr.x, in_time))
                    fail(r, "x must increase strictly within a time: " + shortest_text(x[r]) + " follows " +
                                shortest_text(sr.x[in_time - 1]));
            } else if (in_time >= sr.x.size() || x[r] != sr.x[in_time]) {
                fail(r, "every time must have the x of the first (t = " + shortest_text(sr.t.front()) +
                            "): t = " + shortest_text(t[r]) + " has x = " + shortest_text(x[r]) +
                            (in_time < sr.x.size() ? " where that has " + shortest_text(sr.x[in_time])
                                                   : " beyond its " + std::to_string(sr.x.size()) + " points"));
            }
            // Looks one row ahead to see whether the time ends here; the test for the last row
            // comes first and keeps t[r + 1] within the column.
            const bool last_of_time = r + 1 == t.size() || t[r + 1] != t[r];
            if (last_of_time && sr.t.size() == 1 && sr.x.size() < 2)
                fail(r, "each time needs 2 or more x, t = " + shortest_text(t[r]) + " has 1");
            // Catches a later time with too few points, one with too many having failed above. If
            // the first time has 3 x and the second stops after 2, in_time is 1 here and 2 differs
            // from 3.
            if (last_of_time && in_time + 1 != sr.x.size())
                fail(r, "t = " + shortest_text(t[r]) + " has " + std::to_string(in_time + 1) +
                            " x, the first time " + std::to_string(sr.x.size()));
            // The values lie flat, time by time and by x within each: point i of time j is at j *
            // x.size() + i. With 3 x, the third point of the second time is at 1 * 3 + 2 = 5.
            sr.dz.push_back(table.columns[2][r]);
            ++in_time;
        }
        // The number of times is known only once all rows are read, so the last row takes the
        // blame.
        if (sr.t.size() < 2) fail(t.size() - 1, "the table needs 2 or more times, it has 1");
        sr.file = file;
        return;
    }
    // The inline form is recognised by t alone: without it the message offers both forms, with it
    // the other two arrays are asked for by name.
    if (!q.has("t")) q.missing("file", "a CSV file of t, x, dz, or inline arrays t, x and dz");
    for (const auto* c : {"x", "dz"})
        if (!q.has(c)) q.missing(c, "an array beside " + q.dotted("t"));
    sr.t = q.numbers("t");
    sr.x = q.numbers("x");
    // The nodes are kept beside the plain numbers so that a value out of order can be reported at
    // its own element.
    const array& ts = *q.find("t")->as_array();
    const array& xs = *q.find("x")->as_array();
    if (sr.t.size() < 2) q.fail("t", "fewer than 2 values (" + std::to_string(sr.t.size()) + ")");
    if (sr.x.size() < 2) q.fail("x", "fewer than 2 values (" + std::to_string(sr.x.size()) + ")");
    for (std::size_t i = 1; i < sr.t.size(); ++i)
        if (!rising(sr.t, i))
            q.fail_at(*ts.get(i), q.element_key("t", i), "t must increase strictly: " + shortest_text(sr.t[i]) +
                                                            " follows " + shortest_text(sr.t[i - 1]));
    for (std::size_t i = 1; i < sr.x.size(); ++i)
        if (!rising(sr.x, i))
            q.fail_at(*xs.get(i), q.element_key("x", i), "x must increase strictly: " + shortest_text(sr.x[i]) +
                                                            " follows " + shortest_text(sr.x[i - 1]));
    const array& rows = q.list("dz", "arrays of numbers, one for each time");
    // One row for each time and one value for each x: these two size checks let the flat sr.dz be
    // indexed by time and place.
    if (rows.size() != sr.t.size())
        q.fail("dz", std::to_string(rows.size()) + " rows, " + q.dotted("t") + " has " + std::to_string(sr.t.size()) +
                         " times");
    for (std::size_t j = 0; j < rows.size(); ++j) {
        const node& row = *rows.get(j);
        const std::string key = q.element_key("dz", j);
        const array* a = row.as_array();
        if (!a) q.fail_at(row, key, "expected an array of numbers, got " + type_text(row));
        if (a->size() != sr.x.size())
            q.fail_at(row, key, std::to_string(a->size()) + " values, " + q.dotted("x") + " has " +
                                    std::to_string(sr.x.size()));
        // Appends in the same order as the CSV branch, so users of sr.dz need not know where the
        // table came from. The last index in an error counts from 1.
        for (std::size_t i = 0; i < a->size(); ++i)
            sr.dz.push_back(q.number_of(*a->get(i), key + "[" + std::to_string(i + 1) + "]"));
    }
}

}  // namespace longwave::scenario::reading
