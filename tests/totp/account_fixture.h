// Building account records and lists for the accounts page's tests.
#pragma once

#include "totp_store.h"

#include <QString>

#include <cstring>
#include <initializer_list>
#include <ostream>
#include <string>
#include <utility>

// Readable failure messages for texts.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

struct AccountSpec
{
    // Lets a test write a record as a short brace list: {"A", "a"} becomes a time-based account
    // with period 30, six digits, no touch and an empty code.
    AccountSpec(std::string issuer, std::string name, std::string code = {}, int period = 30, int digits = 6,
                bool touch = false, bool eventBased = false)
        : issuer(std::move(issuer)), name(std::move(name)), code(std::move(code)), period(period),
          digits(digits), touch(touch), eventBased(eventBased)
    {}

    std::string issuer;
    std::string name;
    std::string code;
    int period = 30;
    int digits = 6;
    bool touch = false;
    bool eventBased = false;
};

inline TotpAccount MakeAccount(const AccountSpec& spec)
{
    // The zeroed record matters to the copies below: each strncpy stops one byte short of its
    // array, so a longer text is cut but still ends in a zero byte.
    TotpAccount account{};
    std::strncpy(account.issuer, spec.issuer.c_str(), sizeof account.issuer - 1);
    std::strncpy(account.name, spec.name.c_str(), sizeof account.name - 1);
    std::strncpy(account.code, spec.code.c_str(), sizeof account.code - 1);
    account.isTotp = spec.eventBased ? 0 : 1;
    account.algorithm = kAlgorithmSha1;
    // An event-based record gets period 1 whatever the spec says; the default 30 counts only for
    // time-based ones.
    account.period = spec.eventBased ? 1 : spec.period;
    account.digits = spec.digits;
    account.touchRequired = spec.touch ? 1 : 0;
    return account;
}

inline TotpAccountList MakeList(std::initializer_list<AccountSpec> specs)
{
    TotpAccountList list{};
    for (const AccountSpec& spec : specs) {
        // count is the next free index and in the end the total. The order given is kept, so any
        // sorting a test sees is the model's.
        list.accounts[list.count++] = MakeAccount(spec);
    }
    return list;
}

// "issuer/name" of each record, for comparing orders.
inline std::string Keys(const TotpAccountList& list)
{
    std::string keys;
    for (int i = 0; i < list.count; ++i) {
        if (!keys.empty()) {
            keys += ' ';
        }
        // A/0 and B/1 give "A/0 B/1"; an empty list gives an empty string.
        keys += std::string(list.accounts[i].issuer) + '/' + list.accounts[i].name;
    }
    return keys;
}
