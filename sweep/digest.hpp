// The digest that identifies a scenario's resolved text: SHA-256, written as
// 64 lower-case hexadecimal digits. Two sweeps are the same sweep when their
// bases' digests agree, whichever file or folder the base was read from.
#pragma once

#include <string>
#include <string_view>

namespace longwave::sweep {

std::string sha256_hex(std::string_view bytes);

}  // namespace longwave::sweep
