// The CSV record of added accounts: one line per account a key was given, for collecting the
// keys' accounts in a list of hardware-token records.
#pragma once

#include "device/device_info.h"

#include <QString>

#include <string>

// "varnel.ini" beside the settings file.
QString CsvConfigFilePath();

// The file "CSVFILE" of [TOTP_SETTINGS] in the configuration names, whole, with a leading "~/"
// meaning the home folder; empty when none is configured.
QString ConfiguredCsvFile(const QString& configFilePath = CsvConfigFilePath());

// The key's serial number as the record gives it: its text up to the first NUL, at most
// kSerialNumberSize bytes.
std::string SerialText(const DeviceInfo& info);

inline constexpr char kCsvHeader[] = "upn,serial number,secret key,timeinterval,manufacturer,model\r\n";

// One record line, CR LF ended: name, serial, secret, period, "VARNEL", "R7M7ALU"; a field with
// a comma, a double quote, CR or LF is quoted with its quotes doubled, and one that starts with
// "=", "+", "-" or "@" gets a leading apostrophe so that a spreadsheet does not run it as a
// formula. The line holds the secret: the caller wipes it.
std::string CsvRecordLine(const std::string& name, const std::string& serial, const std::string& secret,
                          int period);

// Appends the line (after the header when the file is new or empty) in one write, flushed to
// disk. The file is created owner-only and never opened through a symbolic link; a file that is
// there already is written only when it is a regular file of the user's that no one else can
// read. False with a reason when anything failed or the file was refused.
bool AppendCsvRecord(const QString& path, const std::string& line, QString& reason);
