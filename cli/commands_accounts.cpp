// list, code, add, delete, seed: the key's one-time-password accounts.
#include "cli/command.h"
#include "cli/exit_codes.h"
#include "cli/failure_report.h"
#include "cli/key_text.h"
#include "cli/secret_source.h"
#include "crypto/wiped_buffers.h"
#include "device/account_input.h"
#include "device/account_order.h"
#include "device/otpauth_uri.h"

#include <algorithm>
#include <cctype>
#include <iomanip>
#include <memory>
#include <nlohmann/json.hpp>

namespace {

// Lists the key's one-time-password accounts, shows their codes, adds and deletes them, and prints
// fresh random secrets. A handler checks its arguments first, then opens the key through the
// shared CommandContext and works on its handle; results go to out, touch prompts and errors to
// err, and the return value is the exit status. The sorted listing serves three handlers: it fills
// the table, tells the code command which kind of account it has, and tells the add command
// whether there is room. The table at the end ties the handlers to their words and options.
constexpr std::size_t kMaxAccountText = kAccountTextSize - 1;

// Works on its own copy, so the caller's text keeps its case. The lambda takes unsigned char
// because std::toupper is undefined for negative values, which a plain char above 127 can be.
std::string upper(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

// Any value other than kAlgorithmSha1 is shown as SHA256, so a third algorithm would need its own
// case here and in checkAccount.
const char* algorithmName(int algorithm)
{
    return algorithm == kAlgorithmSha1 ? "SHA1" : "SHA256";
}

// The accounts in display order; on failure the listing's result.
int listAccounts(CommandContext& context, std::vector<TotpAccount>& accounts)
{
    // Held on the heap, so the whole listing stays off the stack.
    auto list = std::make_unique<TotpAccountList>();
    const int result = ListTotpAccounts(context.key.handle(), list.get(), nullptr);
    // On failure the caller's vector is left as it was; callers must look at the result before
    // they use it.
    if (result == kResultOk) {
        // The entries are copied out because the listing is freed on return. Sorting here gives
        // every caller the same order.
        accounts.assign(list->accounts, list->accounts + list->count);
        SortAccounts(accounts);
    }
    return result;
}

// Fetches all accounts before printing anything, so a failed listing leaves standard output empty.
// The result is either a JSON array or a table whose column widths come from the data.
int runList(CommandContext& context)
{
    if (const int status = context.openKey(); status != kExitOk) {
        return status;
    }
    std::vector<TotpAccount> accounts;
    if (const int result = listAccounts(context, accounts); result != kResultOk) {
        return ReportKeyFailure(context.io.err, "could not list the accounts", result);
    }
    std::ostream& out = context.io.out;
    // An empty key prints an empty array, since json starts as an array and not as null.
    if (context.args.has("--json")) {
        nlohmann::json json = nlohmann::json::array();
        for (const TotpAccount& a : accounts) {
            json.push_back({{"issuer", KeyText(a.issuer)},
                            {"name", KeyText(a.name)},
                            {"code", KeyText(a.code)},
                            {"type", a.isTotp != 0 ? "totp" : "hotp"},
                            {"algorithm", algorithmName(a.algorithm)},
                            {"period", a.period},
                            {"digits", a.digits},
                            {"touch", a.touchRequired != 0}});
        }
        // Indents by two spaces and leaves non-ASCII text unescaped. The replace handler matters:
        // with the default one, dump throws on bytes that are not valid UTF-8, and one odd account
        // name would lose the whole listing.
        out << json.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
        return kExitOk;
    }
    // The starting widths are the lengths of the headings ISSUER and NAME, so a column is never
    // narrower than its title. With a longest issuer of 10 bytes the column becomes 12 wide, the
    // extra 2 being the gap.
    std::size_t issuerWidth = 6;
    std::size_t nameWidth = 4;
    for (const TotpAccount& a : accounts) {
        issuerWidth = std::max(issuerWidth, KeyText(a.issuer).size());
        nameWidth = std::max(nameWidth, KeyText(a.name).size());
    }
    // std::left stays in force for the rows below, but setw applies to one output only and must be
    // repeated for each cell.
    out << std::left << std::setw(static_cast<int>(issuerWidth) + 2) << "ISSUER"
        << std::setw(static_cast<int>(nameWidth) + 2) << "NAME" << std::setw(12) << "CODE"
        << "TYPE\n";
    for (const TotpAccount& a : accounts) {
        // Only time-based accounts show a period. A 30-second SHA1 account with 6 digits that
        // needs the button reads "totp 30s SHA1 6 digits, touch"; an event-based one starts with
        // "hotp" and has no seconds.
        std::string type = a.isTotp != 0 ? "totp " + std::to_string(a.period) + "s" : "hotp";
        type += std::string(" ") + algorithmName(a.algorithm) + " " + std::to_string(a.digits) + " digits";
        if (a.touchRequired != 0) {
            type += ", touch";
        }
        // The listing carries no code for accounts that need the button or are event-based; the
        // dash keeps their column visibly filled.
        const std::string code = a.code[0] != '\0' ? KeyText(a.code) : "-";
        out << std::setw(static_cast<int>(issuerWidth) + 2) << KeyText(a.issuer)
            << std::setw(static_cast<int>(nameWidth) + 2) << KeyText(a.name) << std::setw(12) << code << type
            << "\n";
    }
    return kExitOk;
}

// Reads the account's --name (required) and --issuer (empty when not given), then opens the
// key. Returns kExitOk or the exit status to end with, having said why.
int openKeyForAccount(CommandContext& context, std::string& name, std::string& issuer)
{
    // Checked before the key is opened, so a forgotten option ends as a usage error without any
    // contact with the key.
    const auto given = context.args.value("--name");
    if (!given) {
        return ReportError(context.io.err, "--name is required", kExitUsage);
    }
    name = *given;
    // Leaving out --issuer means the account whose issuer is empty, not an account of any issuer.
    issuer = context.args.value("--issuer").value_or("");
    return context.openKey();
}

// Finds the account in a fresh listing first, because its type, period and touch flag decide which
// device call to make and whether to prompt. The code shown comes from that second call, not from
// the listing.
int runCode(CommandContext& context)
{
    std::string name;
    std::string issuer;
    if (const int status = openKeyForAccount(context, name, issuer); status != kExitOk) {
        return status;
    }
    std::vector<TotpAccount> accounts;
    if (const int result = listAccounts(context, accounts); result != kResultOk) {
        return ReportKeyFailure(context.io.err, "could not list the accounts", result);
    }
    // Both texts must match exactly, byte for byte and including case. Two accounts may share a
    // name as long as their issuers differ, so the name alone would not be enough.
    const auto account = std::find_if(accounts.begin(), accounts.end(), [&](const TotpAccount& a) {
        return name == a.name && issuer == a.issuer;
    });
    if (account == accounts.end()) {
        // Worded as the key words it when asked to delete an account it does not hold.
        return ReportKeyFailure(context.io.err, "no account \"" + name + "\" of issuer \"" + issuer + "\"",
                                StatusWordResult(0x6A82));
    }
    char code[kAccountCodeSize] = {};
    int result = kResultOk;
    // The key has no clock: a time-based code is always asked for with the time (the key then
    // waits for its button if the account needs it); only event-based codes go without.
    if (account->touchRequired != 0 || account->isTotp == 0) {
        // Goes to err, so a script capturing standard output gets the code alone. The flush makes
        // the prompt appear before the call below starts waiting for the button.
        context.io.err << "Touch the key's button...\n" << std::flush;
    }
    // The account's own period is passed on, so a 60-second account is not calculated as a
    // 30-second one. The event-based call takes neither time nor period.
    if (account->isTotp != 0) {
        result = CalculateTotp(context.key.handle(), account->name, account->issuer,
                               static_cast<unsigned>(account->period), code, sizeof code);
    } else {
        result =
            CalculateTotpAfterTouch(context.key.handle(), account->name, account->issuer, code, sizeof code);
    }
    if (result != kResultOk) {
        return ReportKeyFailure(context.io.err, "could not get the code", result);
    }
    // The nested pairs become a JSON object here, not an array, because each inner list has two
    // elements and starts with a string.
    if (context.args.has("--json")) {
        context.io.out << nlohmann::json{{"issuer", KeyText(issuer)},
                                         {"name", KeyText(name)},
                                         {"code", KeyText(code)}}
                              .dump(2, ' ', false, nlohmann::json::error_handler_t::replace)
                       << "\n";
    } else {
        context.io.out << KeyText(code) << "\n";
    }
    return kExitOk;
}

// What the add command sends, once checked.
struct NewAccount
{
    std::string issuer;
    std::string name;
    std::string secret;
    bool timeBased = true;
    int algorithm = kAlgorithmSha1;
    unsigned period = 30;
    unsigned digits = 6;
    bool touch = false;

    // Wipes the secret on every way out of runAdd, early error returns included. Declaring a
    // destructor also removes the implicit move, so passing a NewAccount by value would copy the
    // secret; hand it on by reference.
    ~NewAccount() { WipeString(secret); }
};

// The add dialog's checks; an error text for the first that fails.
bool checkAccount(NewAccount& account, const std::string& algorithm, const std::string& period,
                  const std::string& digits, std::string& error)
{
    // The limits count bytes, not characters, so a name with accented letters reaches 64 sooner.
    // The 64 in both messages is written out and has to follow kMaxAccountText if that changes. An
    // empty issuer is allowed, an empty name is not.
    if (account.name.empty() || account.name.size() > kMaxAccountText) {
        error = "the name must have 1 to 64 bytes";
        return false;
    }
    if (account.issuer.size() > kMaxAccountText) {
        error = "the issuer must have at most 64 bytes";
        return false;
    }
    // Case is ignored, so "sha256" is accepted, but the spelling is otherwise fixed: "SHA-256" is
    // refused.
    if (upper(algorithm) == "SHA1") {
        account.algorithm = kAlgorithmSha1;
    } else if (upper(algorithm) == "SHA256") {
        account.algorithm = kAlgorithmSha256;
    } else {
        error = "the algorithm must be SHA1 or SHA256";
        return false;
    }
    // Comparing the text itself means std::stoul below only ever sees "30" or "60" and cannot
    // throw. Inputs such as "030" or "30s" are refused rather than half parsed. The digits are
    // handled the same way.
    if (period != "30" && period != "60") {
        error = "the period must be 30 or 60 seconds";
        return false;
    }
    account.period = static_cast<unsigned>(std::stoul(period));
    if (digits != "6" && digits != "8") {
        error = "a code has 6 or 8 digits";
        return false;
    }
    account.digits = static_cast<unsigned>(std::stoul(digits));
    // Tidied in place before the check, so spaces and lower case typed by the user are not
    // reported as bad Base32, and the tidied text is what runAdd sends to the key.
    NormaliseSecret(account.secret);
    switch (CheckSecret(account.secret)) {
    case SecretCheck::Empty:
        error = "the secret is empty";
        return false;
    case SecretCheck::NotBase32:
        error = "the secret is not Base32 (A-Z, 2-7)";
        return false;
    case SecretCheck::Ok:
        break;
    }
    return true;
}

// Whether the key has room for the account: a key holding the most accounts a listing shows
// takes only an overwrite, or the new account could never be seen or deleted. kExitOk or the
// exit status to end with, having said why.
int checkRoomFor(CommandContext& context, const NewAccount& account)
{
    std::vector<TotpAccount> accounts;
    if (const int result = listAccounts(context, accounts); result != kResultOk) {
        return ReportKeyFailure(context.io.err, "could not list the accounts", result);
    }
    // Uses the same issuer and name match as runCode. With the list full, adding an account that
    // is already in it goes ahead as a replacement, while a new one stops here; one below the
    // limit, both go ahead.
    const bool listed = std::any_of(accounts.begin(), accounts.end(), [&](const TotpAccount& a) {
        return account.name == a.name && account.issuer == a.issuer;
    });
    if (accounts.size() >= static_cast<std::size_t>(kMaxTotpAccounts) && !listed) {
        return ReportError(context.io.err, "The key holds 50 accounts, the most this application can show.",
                           kExitKeyFailed);
    }
    return kExitOk;
}

// Collects the account from options or from a URI, runs both through the same checks, and opens
// the key only when everything is in order. Nothing is sent to the key before checkAccount and
// checkRoomFor have passed.
int runAdd(CommandContext& context)
{
    const Arguments& args = context.args;
    NewAccount account;
    // Kept as text until checkAccount, so option values, defaults and URI fields all go through
    // one set of checks.
    std::string algorithm = args.value("--algorithm").value_or("SHA1");
    std::string period = args.value("--period").value_or("30");
    std::string digits = args.value("--digits").value_or("6");
    std::string error;
    // The option is declared in the command table although it is not accepted, which lets this
    // message explain the alternatives. It comes before the other checks, so it wins over a
    // missing --name.
    if (args.has("--secret")) {
        return ReportError(context.io.err,
                           "a secret on the command line can be read by every user of this computer: type it "
                           "at the prompt, give it on standard input, or use --secret-file",
                           kExitUsage);
    }
    const bool fromUri = args.has("--uri");
    if (!fromUri && !args.has("--name")) {
        return ReportError(context.io.err, "--name (or --uri) is required", kExitUsage);
    }
    if (fromUri) {
        // The URI supplies all of these, so giving one as well would leave two answers. The first
        // match in this list is reported, not the first typed: "--uri --digits 8 --name X"
        // complains about --name. --touch is absent because it may accompany a URI.
        for (const char* typed : {"--issuer", "--name", "--hotp", "--algorithm", "--period", "--digits"}) {
            if (args.has(typed)) {
                return ReportError(context.io.err, std::string(typed) + " cannot be combined with --uri",
                                   kExitUsage);
            }
        }
    }
    // Read only after the option checks, so nobody types a secret just to be told of a wrong
    // option.
    SecretText typed;
    if (!ReadAccountSecret(args, context.io.secrets, fromUri ? "otpauth URI: " : "Secret (Base32): ", typed,
                           error)) {
        return ReportError(context.io.err, "no secret read: " + error, kExitUsage);
    }
    if (fromUri) {
        // The view points into typed and makes no further copy of the URI, which contains the
        // secret.
        std::optional<OtpAuthAccount> parsed =
            ParseOtpAuthUri(std::string_view(typed.c_str(), typed.size()), error);
        if (!parsed) {
            return ReportError(context.io.err, error, kExitUsage);
        }
        account.issuer = parsed->issuer;
        account.name = parsed->name;
        // Moved rather than copied, so the secret ends up in the string that NewAccount's
        // destructor wipes.
        account.secret = std::move(parsed->secret);
        account.timeBased = parsed->timeBased;
        algorithm = parsed->algorithm;
        period = parsed->period;
        digits = parsed->digits;
    } else {
        account.issuer = args.value("--issuer").value_or("");
        // Dereferencing is sound here because a missing --name without --uri has already returned
        // above.
        account.name = *args.value("--name");
        // Room for the whole text up front, so tidying it leaves no copy in a freed buffer.
        account.secret.reserve(SecretText::kCapacity + 1);
        account.secret.assign(typed.c_str(), typed.size());
        account.timeBased = !args.has("--hotp");
    }
    account.touch = args.has("--touch");
    // URI fields get no exemption: a URI asking for a period of 45 seconds or for 7 digits is
    // refused here, before the key is opened.
    if (!checkAccount(account, algorithm, period, digits, error)) {
        return ReportError(context.io.err, error, kExitUsage);
    }
    if (const int status = context.openKey(); status != kExitOk) {
        return status;
    }
    // Has to follow openKey, since it lists the accounts, and come before the add, since an
    // account beyond the limit could not be listed afterwards.
    if (const int status = checkRoomFor(context, account); status != kExitOk) {
        return status;
    }
    // An account with the same issuer and name is replaced without a question. Zero stands for
    // event-based in the type argument; the period is passed in that case too, at its default of
    // 30 when --hotp was given.
    const int result =
        AddTotpAccount(context.key.handle(), account.name.c_str(), account.issuer.c_str(),
                       account.secret.c_str(), account.timeBased ? kOtpTypeTotp : 0, account.algorithm,
                       account.period, account.digits, account.touch ? 1 : 0);
    if (result != kResultOk) {
        return ReportKeyFailure(context.io.err, "could not add the account", result);
    }
    context.io.out << "Added \"" << account.name << "\" of issuer \"" << account.issuer << "\"\n";
    return kExitOk;
}

// Makes no listing first: an account the key does not hold is left for the key to refuse, and that
// refusal is reported as the failure. There is no confirmation prompt.
int runDelete(CommandContext& context)
{
    std::string name;
    std::string issuer;
    if (const int status = openKeyForAccount(context, name, issuer); status != kExitOk) {
        return status;
    }
    if (const int result = DeleteTotpAccount(context.key.handle(), name.c_str(), issuer.c_str());
        result != kResultOk) {
        return ReportKeyFailure(context.io.err, "could not delete the account", result);
    }
    context.io.out << "Deleted \"" << name << "\" of issuer \"" << issuer << "\"\n";
    return kExitOk;
}

// Only prints the secret; storing it takes a separate add command. The text is written up to its
// terminating null, so length serves the call alone.
int runSeed(CommandContext& context)
{
    if (const int status = context.openKey(); status != kExitOk) {
        return status;
    }
    char seed[kOtpSeedTextSize] = {};
    int length = 0;
    if (const int result = GenerateOtpSeed(context.key.handle(), seed, &length); result != kResultOk) {
        return ReportKeyFailure(context.io.err, "could not get random bytes from the key", result);
    }
    context.io.out << seed << "\n";
    return kExitOk;
}

} // namespace

// The flag beside an option says whether a value follows it. --uri takes none, because the URI
// itself is read like a secret and not from the command line. Operand counts are zero, as accounts
// are named through options.
std::vector<Command> AccountCommands()
{
    // Shared by code, add and delete, so their help stays the same. It is wrapped in std::string
    // where more text follows, because two character pointers cannot be added.
    const char* const accountOptions = "  --issuer I    the account's issuer (default: none)\n"
                                       "  --name N      the account's name\n";
    return {
        {{"list"},
         "",
         0,
         {{"--json", false}},
         "list the accounts with their current codes",
         "  --json    print a JSON array\nAccounts that need the button, and event-based ones, show no "
         "code.\n",
         runList},
        {{"code"},
         "",
         0,
         {{"--issuer", true}, {"--name", true}, {"--json", false}},
         "show an account's current code",
         std::string(accountOptions) +
             "  --json        print a JSON object\n"
             "Accounts that need the key's button wait for it, as do event-based ones.\n",
         runCode},
        {{"add"},
         "",
         0,
         {{"--issuer", true},
          {"--name", true},
          {"--secret", true},
          {"--secret-file", true},
          {"--hotp", false},
          {"--algorithm", true},
          {"--period", true},
          {"--digits", true},
          {"--touch", false},
          {"--uri", false}},
         "add an account (or replace the one with the same issuer and name)",
         std::string(accountOptions) +
             "  --hotp        event-based (counter) rather than time-based\n"
             "  --algorithm SHA1|SHA256   default SHA1\n"
             "  --period 30|60            seconds per code, default 30\n"
             "  --digits 6|8              default 6\n"
             "  --touch       the key's button must be pressed for each code\n"
             "  --uri         read an otpauth:// URI instead of the secret and take everything\n"
             "                but --touch from it\n"
             "  --secret-file F  read the secret (or the URI) from the first line of F, a file\n"
             "                only its owner can read (mode 0600); - for standard input\n"
             "The secret (Base32, spaces ignored, any case) or the URI is typed at the prompt\n"
             "without echo, or read as one line of standard input; never give it on the command\n"
             "line, where every user of the computer can read it.\n"
             "A key that holds 50 accounts takes only a replacement of one of them.\n",
         runAdd},
        {{"delete"},
         "",
         0,
         {{"--issuer", true}, {"--name", true}},
         "delete an account",
         accountOptions,
         runDelete},
        {{"seed"}, "", 0, {}, "print a fresh random secret (32 Base32 characters) from the key", "", runSeed},
    };
}
