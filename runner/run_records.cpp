#include "run_records.hpp"

#include "float_discipline.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace longwave::runner {
namespace {

// The pass over every node. x - x is 0 for a finite x and NaN otherwise, so
// the finiteness test has no branch; every choice is a select on the bits,
// and the loops run on vectors. The arrays never overlap (__restrict says
// so, so that no check for it is needed before the vector loop).
LONGWAVE_VECTOR_PASS bool observe_nodes(const float* __restrict eta, const float* __restrict u,
                                        const std::int32_t* __restrict wet, const float* __restrict bed,
                                        float* __restrict highest, float* __restrict lowest,
                                        std::int64_t* __restrict step_high, std::int64_t* __restrict step_low,
                                        float* __restrict depth, float* __restrict speed, float* __restrict flux,
                                        double* __restrict arrival, float* __restrict eta_to,
                                        float* __restrict u_to, std::size_t first, std::size_t last,
                                        std::size_t n, bool faces, double depth_cm, double level_cm, std::int64_t m,
                                        double t) {
    std::int32_t bad = 0;
    // With eta_to and u_to, the pass also copies the state it reads there,
    // node by node as it goes: the solver's new state becomes its state
    // while it is at hand, where the copy would be a pass of its own.
    const bool copies = eta_to != nullptr;
    const auto copy = [&](std::size_t k) __attribute__((always_inline)) {
        eta_to[k] = eta[k];
        u_to[k] = u[k];
    };
    // The figures of node k at this step, from its level e and velocity v;
    // counts: the node is wet.
    struct figures {
        bool raised, lowered;
        float hf, speed_now, flux_now;
        bool arrives, not_finite;
    };
    const auto figures_of = [&](std::size_t k, bool counts, double v) {
        const float e = eta[k];
        const double column = d(e) - d(bed[k]);
        const double h = pick(column > 0.0, column, 0.0);
        const bool raised = counts & (e > highest[k]), lowered = counts & (e < lowest[k]);
        const bool arrives = (arrival[k] < 0.0) & (column >= depth_cm) & (std::fabs(d(e)) > level_cm);
        const bool not_finite = ((e - e) != 0.0f) | ((v - v) != 0.0);
        return figures{raised, lowered, f32(h), f32(std::fabs(v)), f32(h * v * v), arrives, not_finite};
    };
    const auto node = [&](std::size_t k, bool counts, double v) {
        const figures f = figures_of(k, counts, v);
        const float e = eta[k];
        highest[k] = pick(f.raised, e, highest[k]);
        lowest[k] = pick(f.lowered, e, lowest[k]);
        const std::int64_t up = -static_cast<std::int64_t>(f.raised), down = -static_cast<std::int64_t>(f.lowered);
        step_high[k] = (m & up) | (step_high[k] & ~up);
        step_low[k] = (m & down) | (step_low[k] & ~down);
        depth[k] = pick(f.hf > depth[k], f.hf, depth[k]);
        speed[k] = pick(counts & (f.speed_now > speed[k]), f.speed_now, speed[k]);
        flux[k] = pick(counts & (f.flux_now > flux[k]), f.flux_now, flux[k]);
        arrival[k] = pick(f.arrives, t, arrival[k]);
        bad |= static_cast<std::int32_t>(f.not_finite);
    };
    // Whether node() would write anything other than what is there: after
    // the first waves have passed, the records of most nodes hold at most
    // steps, and a pass that only reads them spares the memory traffic of
    // writing them all back. A node that is not finite answers yes.
    const auto changes = [&](std::size_t k, bool counts, double v) {
        const figures f = figures_of(k, counts, v);
        return static_cast<std::int32_t>(f.raised | f.lowered | (f.hf > depth[k]) | (counts & (f.speed_now > speed[k])) |
                                         (counts & (f.flux_now > flux[k])) | f.arrives | f.not_finite);
    };
    // Nodes lo..hi-1, sixteen at a time: the sixteen asked first, only
    // reading, and written where one of them changes; node(k) and
    // changes(k) take counts and v from the same functions, so the records
    // are those of writing every node.
    const auto in_blocks = [&](std::size_t lo, std::size_t hi, auto counts_of, auto velocity_of)
                               __attribute__((always_inline)) {
        constexpr std::size_t block = 16;
        std::size_t k = lo;
        for (; k + block <= hi; k += block) {
            if (copies)
                for (std::size_t j = k; j < k + block; ++j) copy(j);
            std::int32_t any = 0;
            for (std::size_t j = k; j < k + block; ++j) any |= changes(j, counts_of(j), velocity_of(j));
            if (any != 0)
                for (std::size_t j = k; j < k + block; ++j) node(j, counts_of(j), velocity_of(j));
        }
        for (; k < hi; ++k) {
            if (copies) copy(k);
            node(k, counts_of(k), velocity_of(k));
        }
    };
    // Outside first..last every node is dry: nothing of it counts, and only
    // its finiteness is asked.
    const auto finite = [&](std::size_t k) {
        if (copies) copy(k);
        bad |= static_cast<std::int32_t>((eta[k] - eta[k]) != 0.0f) | static_cast<std::int32_t>((u[k] - u[k]) != 0.0f);
    };
    if (first > last) {
        for (std::size_t k = 0; k < n; ++k) finite(k);
        return bad == 0;
    }
    for (std::size_t k = 0; k < first; ++k) finite(k);
    for (std::size_t k = last + 1; k < n; ++k) finite(k);
    // One loop for each case, with no test of wet or of the velocity points
    // inside: the form that compilers turn into vector code.
    const auto always = [](std::size_t) { return true; };
    const auto wet_node = [wet](std::size_t k) { return wet[k] == 1; };
    if (!faces) {
        const auto own = [u](std::size_t k) { return d(u[k]); };
        if (wet == nullptr)
            in_blocks(first, last + 1, always, own);
        else
            in_blocks(first, last + 1, wet_node, own);
        return bad == 0;
    }
    // Node k lies between faces k and k + 1 (face 0 is outside the grid, and
    // the last node has one face).
    const auto counts = [wet](std::size_t k) { return wet == nullptr || wet[k] == 1; };
    const auto mean = [u](std::size_t k) { return 0.5 * (d(u[k]) + d(u[k + 1])); };
    const std::size_t lo = std::max<std::size_t>(first, 1), hi = std::min(last + 1, n - 1);
    if (first == 0) {
        if (copies) copy(0);
        node(0, counts(0), d(u[1]));
    }
    if (wet == nullptr)
        in_blocks(lo, hi, always, mean);
    else
        in_blocks(lo, hi, wet_node, mean);
    if (last == n - 1) {
        if (copies) copy(n - 1);
        node(n - 1, counts(n - 1), d(u[n - 1]));
    }
    if (first == 0) bad |= static_cast<std::int32_t>((u[0] - u[0]) != 0.0f);  // a face no node reads
    return bad == 0;
}

// The first and last wet node (first > last where none is): from each end,
// sixteen flags at a time across the dry land, then node by node.
void wet_reach(const std::int32_t* __restrict wet, std::size_t n, std::size_t& first, std::size_t& last) {
    constexpr std::size_t block = 16;
    const auto any_wet = [wet](std::size_t from) {
        std::int32_t any = 0;
        for (std::size_t j = 0; j < block; ++j) any |= static_cast<std::int32_t>(wet[from + j] == 1);
        return any != 0;
    };
    std::size_t k = 0;
    while (k + block <= n && !any_wet(k)) k += block;
    while (k < n && wet[k] != 1) ++k;
    if (k == n) {
        first = n;
        last = 0;
        return;
    }
    first = k;
    std::size_t end = n;  // wet nodes lie before end
    while (end >= first + block && !any_wet(end - block)) end -= block;
    while (wet[end - 1] != 1) --end;
    last = end - 1;
}

}  // namespace

node_records::node_records(int N)
    : highest(static_cast<std::size_t>(N), -std::numeric_limits<float>::infinity()),
      lowest(static_cast<std::size_t>(N), std::numeric_limits<float>::infinity()),
      step_high(static_cast<std::size_t>(N), 0), step_low(static_cast<std::size_t>(N), 0),
      depth(static_cast<std::size_t>(N), 0.0f), speed(static_cast<std::size_t>(N), 0.0f),
      flux(static_cast<std::size_t>(N), 0.0f), arrival_s(static_cast<std::size_t>(N), -1.0) {}

bool node_records::observe(std::span<const float> eta, std::span<const float> u, std::span<const std::int32_t> wet,
                           std::span<const float> bed, velocity_points at, double depth_cm, double level_cm,
                           std::int64_t m, double t, const state_copy& commit) {
    // The reach from the first to the last wet node: a beach's dry land,
    // often half its grid, is passed over.
    const std::size_t n = eta.size();
    std::size_t first = 0, last = n - 1;
    if (!wet.empty()) wet_reach(wet.data(), n, first, last);
    const bool copies = !commit.eta.empty();
    return observe_nodes(eta.data(), u.data(), wet.empty() ? nullptr : wet.data(), bed.data(), highest.data(),
                         lowest.data(), step_high.data(), step_low.data(), depth.data(), speed.data(), flux.data(),
                         arrival_s.data(), copies ? commit.eta.data() : nullptr, copies ? commit.u.data() : nullptr,
                         first, last, n, at == velocity_points::faces && n > 1, depth_cm, level_cm, m, t);
}

void node_records::settle(std::span<const float> bed) {
    for (std::size_t k = 0; k < highest.size(); ++k)
        if (std::isinf(highest[k])) highest[k] = lowest[k] = bed[k];
}

landward_shoreline::landward_shoreline(std::span<const float> bed_cm, double depth_cm, std::span<const double> x_m)
    : bed_(bed_cm), depth_(depth_cm), x_m_(x_m), n_(static_cast<int>(bed_cm.size())),
      landward_(bed_cm.back() >= bed_cm.front() ? 1 : -1) {
    // Still water: a node holds water where the datum stands depth above its ground.
    const int land_end = landward_ > 0 ? n_ - 1 : 0;
    int k = land_end;
    while (inside(k) && !(0.0 - d(bed_[static_cast<std::size_t>(k)]) >= depth_)) k -= landward_;
    exists_ = inside(k) && k != land_end;
    still_ = inside(k) ? k : land_end;
    // Followed from the still shoreline: water that stands on the land at the
    // start, behind a dam, is not the sea's until the sea reaches it.
    node_ = still_;
}

bool landward_shoreline::holds_water(std::span<const float> eta, int k) const {
    const auto i = static_cast<std::size_t>(k);
    return d(eta[i]) - d(bed_[i]) >= depth_;
}

void landward_shoreline::follow(std::span<const float> eta_cm) {
    int k = node_;
    if (holds_water(eta_cm, k)) {
        while (inside(k + landward_) && holds_water(eta_cm, k + landward_)) k += landward_;
    } else {
        while (inside(k - landward_) && !holds_water(eta_cm, k)) k -= landward_;
    }
    node_ = k;
    found_ = holds_water(eta_cm, k);
    z_ = found_ ? eta_cm[static_cast<std::size_t>(k)] : 0.0f;
}

double landward_shoreline::x_m() const {
    return found_ ? node_x(node_) : std::numeric_limits<double>::quiet_NaN();
}

void landward_shoreline::record(std::int64_t m, double t) {
    if (!exists_ || !found_) return;
    const auto at = [&] {
        return shoreline_record{true, z_, node_x(node_), t, m,
                                static_cast<double>(landward_) * (node_x(node_) - node_x(still_)), node_};
    };
    if (!runup_.seen || z_ > runup_.z_cm) runup_ = at();
    if (!rundown_.seen || z_ < rundown_.z_cm) rundown_ = at();
}

}  // namespace longwave::runner
