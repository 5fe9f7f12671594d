// APDU requests as the simulated key reads them from the host. A parsed request must account
// for every byte of its input: header, Lc and data, and an Le of at most three bytes.
#include "sim/apdu.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const sim::Bytes request(data, data + size);
    const std::optional<sim::Apdu> apdu = sim::parseApdu(request);
    if (!apdu) {
        return 0;
    }
    constexpr std::size_t kHeader = 4;
    if (size < kHeader + apdu->data.size() || size > kHeader + apdu->data.size() + 3 + 3) {
        std::abort();
    }
    if (apdu->cla != data[0] || apdu->ins != data[1] || apdu->p1 != data[2] || apdu->p2 != data[3]) {
        std::abort();
    }
    return 0;
}
