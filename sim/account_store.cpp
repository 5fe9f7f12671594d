// The account store: listing in parts, code calculation (with and without the button),
// encrypted add and delete.
#include "sim/key_model.h"
#include "sim/otp_code.h"

namespace sim {

namespace {

// Serves the key's one-time-code accounts: the P2 byte routes a request to a listing continuation,
// an encrypted write, or an operation named by its first data byte. A listing goes out in parts,
// and m_nextListStart remembers between requests where the next part begins; a fresh listing or a
// write drops it. A calculation finds the account by name and issuer, waits for the button if that
// account demands it, then finds it again. Writes and counter steps set m_changed.
constexpr std::uint8_t kOpCalculate = 0x01;
constexpr std::uint8_t kOpCalculateAfterTouch = 0x02;
constexpr std::uint8_t kOpList = 0x03;
constexpr std::uint8_t kAlgorithmSha1 = 0xC1;
constexpr std::uint8_t kAlgorithmSha256 = 0xC2;
constexpr std::uint8_t kMoreFollows = 0x80;
constexpr std::size_t kTimeSize = 8;
constexpr std::size_t kMaxTextSize = 64;
constexpr std::size_t kMaxSecretSize = 64;
// Small parts make the host chain its requests even for a modest store.
constexpr std::size_t kRecordsPerPart = 6;

// The length prefix is a single byte, so text must not exceed 255 bytes. Stored names and issuers
// stay well below that because writeAccount caps both at kMaxTextSize.
void appendText(Bytes& out, const std::string& text)
{
    out.push_back(static_cast<std::uint8_t>(text.size()));
    out.insert(out.end(), text.begin(), text.end());
}

Bytes recordHeader(const OtpAccount& account)
{
    Bytes record{static_cast<std::uint8_t>(account.timeBased ? 1 : 0),
                 account.algorithm == HashAlgorithm::Sha1 ? kAlgorithmSha1 : kAlgorithmSha256};
    appendU16(record, account.period);
    record.push_back(account.digits);
    record.push_back(account.touchRequired ? 1 : 0);
    appendText(record, account.issuer);
    appendText(record, account.name);
    return record;
}

// Reads a length-prefixed text at offset; advances offset.
std::optional<std::string> readText(const Bytes& data, std::size_t& offset)
{
    // The first test must come first: it keeps the unsigned subtraction from wrapping. With 12
    // bytes and offset 9, a length of 2 is accepted and moves offset to 12, while a length of 3 is
    // refused.
    if (offset >= data.size() || data[offset] > data.size() - offset - 1) {
        return std::nullopt;
    }
    const std::size_t length = data[offset];
    std::string text(data.begin() + static_cast<std::ptrdiff_t>(offset + 1),
                     data.begin() + static_cast<std::ptrdiff_t>(offset + 1 + length));
    offset += 1 + length;
    return text;
}

} // namespace

Bytes KeyModel::accountCommand(const Apdu& apdu, Lock& lock, Operation& operation)
{
    if (apdu.p2 == 0x01) {
        return nextListPart(apdu);
    }
    if (apdu.p2 == 0x02) {
        return writeAccount(apdu);
    }
    // From here on the data starts with one operation byte and eight bytes of time, so data[0] and
    // the readU64 at offset 1 stay in bounds. The two P2 forms above have layouts of their own.
    if (apdu.data.size() < 1 + kTimeSize) {
        return statusWord(sw::kWrongLength);
    }
    switch (apdu.data[0]) {
    case kOpList:
        if (apdu.data.size() != 1 + kTimeSize) {
            return statusWord(sw::kWrongLength);
        }
        return listPart(readU64(apdu.data.data() + 1), 0);
    case kOpCalculate:
        return calculate(apdu.data, false, lock, operation);
    case kOpCalculateAfterTouch:
        return calculate(apdu.data, true, lock, operation);
    default:
        return statusWord(sw::kWrongData);
    }
}

Bytes KeyModel::listPart(std::uint64_t unixTime, std::size_t start)
{
    // Dropped before the checks, so a listing that fails also ends the chain. With 14 accounts the
    // parts cover indexes 0-5, 6-11 and 12-13, and the stored start goes 6, 12, none.
    m_nextListStart.reset();
    if (m_state.accounts.empty()) {
        return statusWord(sw::kNothingStored);
    }
    if (start >= m_state.accounts.size()) {
        return statusWord(sw::kConditionsNotSatisfied);
    }
    const std::size_t end = std::min(start + kRecordsPerPart, m_state.accounts.size());
    Bytes part;
    for (std::size_t i = start; i < end; ++i) {
        const OtpAccount& account = m_state.accounts[i];
        append(part, recordHeader(account));
        // Only codes that need neither the button nor a counter step travel in a listing.
        if (account.timeBased && !account.touchRequired) {
            appendText(part, otpCode(account.algorithm, account.secret.bytes(),
                                     timeStep(unixTime, account.period), account.digits));
        }
    }
    if (end < m_state.accounts.size()) {
        // The flag shares the byte that tells time-based from counter accounts in the part's first
        // record: 0x01 becomes 0x81. The part holds at least one record here, since start is below
        // the account count.
        part[0] |= kMoreFollows;
        m_nextListStart = end;
    }
    return withStatus(std::move(part), sw::kOk);
}

Bytes KeyModel::nextListPart(const Apdu& apdu)
{
    if (apdu.data.size() != kTimeSize) {
        return statusWord(sw::kWrongLength);
    }
    if (!m_nextListStart) {
        return statusWord(sw::kConditionsNotSatisfied);
    }
    // The start is passed by value because listPart resets m_nextListStart before using it. A
    // continuation carries only the time, without an operation byte.
    return listPart(readU64(apdu.data.data()), *m_nextListStart);
}

Bytes KeyModel::calculate(const Bytes& data, bool afterTouch, Lock& lock, Operation& operation)
{
    std::size_t offset = 1 + kTimeSize;
    const std::optional<std::string> issuer = readText(data, offset);
    const std::optional<std::string> name = issuer ? readText(data, offset) : std::nullopt;
    // Issuer and name must fill the rest of the request exactly; trailing bytes are refused as a
    // wrong length.
    if (!name || offset != data.size()) {
        return statusWord(sw::kWrongLength);
    }
    const OtpAccount* account = findAccount(*name, *issuer);
    if (account == nullptr) {
        return statusWord(sw::kNotFound);
    }
    if (account->timeBased && account->period == 0) {
        return statusWord(sw::kWrongData);
    }
    // The key has no clock of its own: a time-based code needs the host's time.
    if (account->timeBased && afterTouch) {
        return statusWord(sw::kConditionsNotSatisfied);
    }
    // The account's own flag decides whether to wait, not afterTouch, which only bars time-based
    // accounts and shortens the reply.
    if (account->touchRequired) {
        switch (waitForButton(lock, operation)) {
        case UserAction::Cancelled:
            return statusWord(sw::kCancelled);
        case UserAction::TimedOut:
        case UserAction::NotMatched:
            return statusWord(sw::kUserTimeout);
        case UserAction::Acted:
            break;
        }
    }
    // The store may have changed while the key waited.
    OtpAccount* current = findAccount(*name, *issuer);
    if (current == nullptr) {
        return statusWord(sw::kNotFound);
    }
    std::string code;
    if (current->timeBased) {
        code = otpCode(current->algorithm, current->secret.bytes(),
                       timeStep(readU64(data.data() + 1), current->period), current->digits);
    } else {
        // The code is made from the old counter value and the store then moves on: a counter of 5
        // yields the code for 5 and leaves 6.
        code = otpCode(current->algorithm, current->secret.bytes(), current->counter++, current->digits);
        m_changed = true;
    }
    Bytes reply = afterTouch ? Bytes{} : recordHeader(*current);
    appendText(reply, code);
    return withStatus(std::move(reply), sw::kOk);
}

Bytes KeyModel::writeAccount(const Apdu& apdu)
{
    // A write can shift or remove accounts, so a saved start index could skip or repeat records.
    // The host has to begin its listing again, even if this write is refused.
    m_nextListStart.reset();
    const std::optional<SecretBytes> record =
        decryptWrite(apdu.data, Bytes(std::begin(kAccountStoreIv), std::end(kAccountStoreIv)));
    if (!record) {
        // Without a write key the host has a step to do first; with one, the data itself was not
        // acceptable.
        return statusWord(m_writeKey ? sw::kWrongData : sw::kConditionsNotSatisfied);
    }
    const Bytes& plain = record->bytes();
    // The first six bytes are type, algorithm, two of period, digits and touch flag, as
    // recordHeader writes them. Issuer, name and secret follow, each with a length byte.
    std::size_t offset = 6;
    const std::optional<std::string> issuer = plain.size() > offset ? readText(plain, offset) : std::nullopt;
    const std::optional<std::string> name = issuer ? readText(plain, offset) : std::nullopt;
    // The secret must end the record exactly. With issuer "A", name "b" and a 20-byte secret,
    // offset goes from 6 to 8 to 10, and the size must be 10 + 1 + 20 = 31.
    if (!name || offset >= plain.size() || plain.size() != offset + 1 + plain[offset]) {
        return statusWord(sw::kWrongData);
    }
    const std::size_t secretLength = plain[offset];
    if (secretLength == 0) {
        // A record without a secret deletes the account of that name and issuer.
        for (auto it = m_state.accounts.begin(); it != m_state.accounts.end(); ++it) {
            if (it->name == *name && it->issuer == *issuer) {
                m_state.accounts.erase(it);
                m_changed = true;
                return statusWord(sw::kOk);
            }
        }
        return statusWord(sw::kNotFound);
    }

    OtpAccount account;
    account.timeBased = plain[0] == 1;
    account.period = readU16(plain.data() + 2);
    account.digits = plain[4];
    account.touchRequired = plain[5] == 1;
    account.name = *name;
    account.issuer = *issuer;
    const bool algorithmValid = plain[1] == kAlgorithmSha1 || plain[1] == kAlgorithmSha256;
    account.algorithm = plain[1] == kAlgorithmSha1 ? HashAlgorithm::Sha1 : HashAlgorithm::Sha256;
    // Checked before the store is touched, so a refused record changes nothing. A zero period is
    // barred for time-based accounts because it cannot divide time into steps.
    if (!algorithmValid || account.digits < kMinCodeDigits || account.digits > kMaxCodeDigits ||
        plain[5] > 1 || account.name.empty() || account.name.size() > kMaxTextSize ||
        account.issuer.size() > kMaxTextSize || secretLength > kMaxSecretSize ||
        (account.timeBased && account.period == 0)) {
        return statusWord(sw::kWrongData);
    }
    account.secret = SecretBytes(plain.data() + offset + 1, secretLength);

    // Name and issuer together identify an account. Replacing one works even when the store is
    // full, and it overwrites the whole object, counter included.
    if (OtpAccount* existing = findAccount(account.name, account.issuer)) {
        *existing = std::move(account);
    } else if (m_state.accounts.size() >= kMaxAccounts) {
        return statusWord(sw::kNoSpace);
    } else {
        m_state.accounts.push_back(std::move(account));
    }
    m_changed = true;
    return statusWord(sw::kOk);
}

} // namespace sim
