// Reading a run's results.nc in the tests, through the NetCDF C library.
#pragma once

#include <gtest/gtest.h>
#include <netcdf.h>

#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

namespace longwave::testing {

// An open results.nc; every failure to read fails the test.
struct nc_file {
    // Stays -1 until nc_open stores a handle; the destructor closes only a handle of 0 or more.
    int id = -1;
    explicit nc_file(const std::string& path) {
        const int status = nc_open(path.c_str(), NC_NOWRITE, &id);
        EXPECT_EQ(status, NC_NOERR) << path << ": " << nc_strerror(status);
    }
    ~nc_file() {
        if (id >= 0) nc_close(id);
    }
    std::size_t dim(const char* name) const {
        int d = -1;
        std::size_t n = 0;
        EXPECT_EQ(nc_inq_dimid(id, name, &d), NC_NOERR) << name;
        nc_inq_dimlen(id, d, &n);
        return n;
    }
    // The three readers differ only in the NetCDF call they hand to values(), which converts the
    // stored type to the one asked for.
    std::vector<float> floats(const char* name) const { return values<float>(name, nc_get_var_float); }
    std::vector<double> doubles(const char* name) const { return values<double>(name, nc_get_var_double); }
    std::vector<signed char> bytes(const char* name) const { return values<signed char>(name, nc_get_var_schar); }

private:
    // Returns the variable flattened, its last dimension varying fastest: dimensions 3 and 20 give
    // 60 values, and a scalar, having no dimensions, leaves the product at 1.
    template <class T>
    std::vector<T> values(const char* name, int (*get)(int, int, T*)) const {
        int v = -1;
        EXPECT_EQ(nc_inq_varid(id, name, &v), NC_NOERR) << name;
        int ndims = 0;
        nc_inq_varndims(id, v, &ndims);
        std::vector<int> dims(static_cast<std::size_t>(ndims));
        nc_inq_vardimid(id, v, dims.data());
        std::size_t count = 1;
        for (int d : dims) {
            std::size_t n = 0;
            nc_inq_dimlen(id, d, &n);
            count *= n;
        }
        std::vector<T> out(count);
        // A dimension of length 0, such as an unlimited one without records, makes the product 0;
        // the read is then skipped and the result is empty.
        if (count > 0) {
            EXPECT_EQ(get(id, v, out.data()), NC_NOERR) << name;
        }
        return out;
    }
};

}  // namespace longwave::testing
