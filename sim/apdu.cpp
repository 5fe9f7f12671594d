// APDU request parsing.
#include "sim/apdu.h"

namespace sim {

std::optional<Apdu> parseApdu(const Bytes& request)
{
    if (request.size() < 4) {
        return std::nullopt;
    }
    Apdu apdu{request[0], request[1], request[2], request[3], {}, std::nullopt};
    const std::size_t size = request.size();
    if (size == 4) {
        return apdu;
    }
    if (size == 5) {
        apdu.le = request[4] == 0 ? 256 : request[4];
        return apdu;
    }
    std::size_t offset = 5;
    std::size_t lc = request[4];
    std::size_t leBytes = 1;
    if (lc == 0) {
        // Extended form: a zero byte, then a two-byte length.
        if (size < 7) {
            return std::nullopt;
        }
        lc = readU16(request.data() + 5);
        offset = 7;
        leBytes = 2;
    }
    // After the data comes nothing or a whole Le field: one byte, or two in the extended form.
    if (size != offset + lc && size != offset + lc + leBytes) {
        return std::nullopt;
    }
    apdu.data.assign(request.begin() + static_cast<std::ptrdiff_t>(offset),
                     request.begin() + static_cast<std::ptrdiff_t>(offset + lc));
    if (size > offset + lc) {
        apdu.le = leBytes == 1 ? request[offset + lc] : readU16(request.data() + offset + lc);
    }
    return apdu;
}

} // namespace sim
