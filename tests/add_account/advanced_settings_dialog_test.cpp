// The advanced settings: lists preset from the add dialog's values, the type switching the
// period, and accepting through the close mark only.
#include "accounts/advanced_settings_dialog.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Drives AdvancedSettingsDialog inside its own exec loop and checks which list entries a set of
// given values leads to, what the close mark hands back, and which keys and clicks must leave the
// dialog open. Tests that need it open pass a lambda to runDialog; the lambda works the lists and
// then clicks the mark or closes the dialog, which lets exec return. Values gathers the four
// getters so that a whole result is compared at once after the run.
struct Values
{
    int isTotp;
    int algorithm;
    int period;
    int digits;

    friend bool operator==(const Values&, const Values&) = default;
};

// GoogleTest finds this function through the namespace of Values, so the two must stay together.
// It lets a failed comparison show the four fields by name.
void PrintTo(const Values& v, std::ostream* os)
{
    *os << "{isTotp " << v.isTotp << ", algorithm " << v.algorithm << ", period " << v.period << ", digits "
        << v.digits << "}";
}

Values valuesOf(const AdvancedSettingsDialog& dialog)
{
    // The braces fill the fields by position, so this order must follow the declaration; with four
    // ints a swap would still compile.
    return {dialog.IsTotp(), dialog.Algorithm(), dialog.Period(), dialog.Digits()};
}

// The list of that object name; a missing one fails the test.
QComboBox* list(const AdvancedSettingsDialog& dialog, const char* name)
{
    auto* found = dialog.findChild<QComboBox*>(QLatin1String(name));
    if (found == nullptr) {
        ADD_FAILURE() << "no list named " << name;
    }
    return found;
}

// Runs the dialog, calls whileOpen once it shows, and returns exec's result. A run still open
// two seconds later is closed from outside.
int runDialog(AdvancedSettingsDialog& dialog, const std::function<void()>& whileOpen)
{
    // exec shows the dialog before it starts the event loop that fires this timer, so whileOpen
    // finds the dialog on screen.
    QTimer::singleShot(0, &dialog, whileOpen);
    // The dialog is also the timer's context object: if the test ends earlier, the pending timer
    // goes with the dialog and close is not called on a destroyed one.
    QTimer::singleShot(2000, &dialog, [&dialog] { dialog.close(); });
    return dialog.exec();
}

constexpr const char* kType = "typeList";
constexpr const char* kAlgorithm = "algorithmList";
constexpr const char* kPeriod = "periodList";
constexpr const char* kDigits = "digitsList";

void clickCloseMark(AdvancedSettingsDialog& dialog)
{
    QTest::mouseClick(&dialog, Qt::LeftButton, {}, dialog.CloseMarkRect().center());
}

struct PresetCase
{
    const char* name;
    Values given;
    // For time-based input the index follows from the value: algorithm 2 is index 1, period 60 is
    // index 1, digits 8 is index 1.
    int type, algorithm, period, digits; // list indices shown
    bool periodEnabled;
    // Kept apart from the list index because the two differ for event-based accounts: the list
    // shows 60 while Period() returns 1.
    int periodHeld; // Period() while open
};

class AdvancedSettingsPreset : public testing::TestWithParam<PresetCase>
{
};

TEST_P(AdvancedSettingsPreset, ShowsTheGivenValues)
{
    const PresetCase& c = GetParam();
    AdvancedSettingsDialog dialog(c.given.isTotp, c.given.algorithm, c.given.period, c.given.digits, nullptr);
    runDialog(dialog, [&] {
        EXPECT_EQ(list(dialog, kType)->currentIndex(), c.type);
        EXPECT_EQ(list(dialog, kAlgorithm)->currentIndex(), c.algorithm);
        EXPECT_EQ(list(dialog, kPeriod)->currentIndex(), c.period);
        EXPECT_EQ(list(dialog, kDigits)->currentIndex(), c.digits);
        EXPECT_EQ(list(dialog, kPeriod)->isEnabled(), c.periodEnabled);
        EXPECT_EQ(dialog.Period(), c.periodHeld);
        dialog.close();
    });
}

// With isTotp 0 the given period has no effect: both 30 and 1 lead to index 1, a disabled list and
// a held period of 1.
INSTANTIATE_TEST_SUITE_P(
    Values, AdvancedSettingsPreset,
    testing::Values(PresetCase{"Defaults", {1, 1, 30, 6}, 1, 0, 0, 0, true, 30},
                    PresetCase{"Sha256EightSixty", {1, 2, 60, 8}, 1, 1, 1, 1, true, 60},
                    PresetCase{"EventBasedShowsSixty", {0, 1, 30, 6}, 0, 0, 1, 0, false, 1},
                    PresetCase{"EventBasedPeriodOne", {0, 2, 1, 8}, 0, 1, 1, 1, false, 1}),
    [](const testing::TestParamInfo<PresetCase>& info) { return info.param.name; });

struct AcceptCase
{
    const char* name;
    Values given;
    // List choices in order: (list name, index).
    std::vector<std::pair<const char*, int>> choices;
    Values accepted;
};

class AdvancedSettingsAccept : public testing::TestWithParam<AcceptCase>
{
};

TEST_P(AdvancedSettingsAccept, TheCloseMarkHandsBackTheChosenValues)
{
    const AcceptCase& c = GetParam();
    AdvancedSettingsDialog dialog(c.given.isTotp, c.given.algorithm, c.given.period, c.given.digits, nullptr);
    const int result = runDialog(dialog, [&] {
        // The order of the choices matters, since changing the type also changes the period; each
        // index is set on the running dialog, one after the other.
        for (const auto& [name, index] : c.choices) {
            list(dialog, name)->setCurrentIndex(index);
        }
        clickCloseMark(dialog);
    });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(valuesOf(dialog), c.accepted);
}

// Type index 0 forces period 1 even after 60 was picked. Going back to index 1 takes the period
// from the list again: 30 if the dialog started with 30, but 60 if it started event-based, because
// the list was then preset to 60.
INSTANTIATE_TEST_SUITE_P(
    Choices, AdvancedSettingsAccept,
    testing::Values(
        AcceptCase{"Unchanged", {1, 1, 30, 6}, {}, {1, 1, 30, 6}},
        AcceptCase{"HotpSendsPeriodOne", {1, 1, 30, 6}, {{kType, 0}}, {0, 1, 1, 6}},
        AcceptCase{"HotpIgnoresThePeriodList", {1, 1, 30, 6}, {{kPeriod, 1}, {kType, 0}}, {0, 1, 1, 6}},
        AcceptCase{"HotpThenTotpSixty", {1, 1, 30, 6}, {{kType, 0}, {kType, 1}, {kPeriod, 1}}, {1, 1, 60, 6}},
        AcceptCase{"HotpThenTotpThirty", {1, 1, 30, 6}, {{kType, 0}, {kType, 1}}, {1, 1, 30, 6}},
        AcceptCase{"FromEventBasedToTotp", {0, 1, 1, 6}, {{kType, 1}}, {1, 1, 60, 6}},
        AcceptCase{"Sha256EightDigits", {1, 1, 30, 6}, {{kAlgorithm, 1}, {kDigits, 1}}, {1, 2, 30, 8}},
        AcceptCase{
            "BackToSha1Six", {1, 2, 60, 8}, {{kAlgorithm, 0}, {kDigits, 0}, {kPeriod, 0}}, {1, 1, 30, 6}}),
    [](const testing::TestParamInfo<AcceptCase>& info) { return info.param.name; });

struct KeepOpenCase
{
    const char* name;
    std::function<void(AdvancedSettingsDialog&)> act;
};

class AdvancedSettingsStaysOpen : public testing::TestWithParam<KeepOpenCase>
{
};

TEST_P(AdvancedSettingsStaysOpen, OnlyTheCloseMarkAccepts)
{
    AdvancedSettingsDialog dialog(1, 1, 30, 6, nullptr);
    // Starts as false, so the test also fails if the lambda never runs.
    bool open = false;
    runDialog(dialog, [&] {
        GetParam().act(dialog);
        // Read before the close below, which is there only to end exec.
        open = dialog.isVisible();
        dialog.close();
    });
    EXPECT_TRUE(open);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, AdvancedSettingsStaysOpen,
    testing::Values(
        KeepOpenCase{"Enter", [](AdvancedSettingsDialog& d) { QTest::keyClick(&d, Qt::Key_Return); }},
        KeepOpenCase{"Escape", [](AdvancedSettingsDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
        KeepOpenCase{"ClickBesideTheMark",
                     [](AdvancedSettingsDialog& d) {
                         // Five pixels left of and below the corner, so the click misses the mark
                         // on both axes.
                         QTest::mouseClick(&d, Qt::LeftButton, {},
                                           d.CloseMarkRect().bottomLeft() + QPoint(-5, 5));
                     }},
        KeepOpenCase{"ReleaseAfterPressElsewhere",
                     [](AdvancedSettingsDialog& d) {
                         // Presses and releases the right button on the mark itself: the place is
                         // right, but only the left button may accept.
                         QTest::mouseClick(&d, Qt::RightButton, {}, d.CloseMarkRect().center());
                     }}),
    [](const testing::TestParamInfo<KeepOpenCase>& info) { return info.param.name; });

// Closing drops the algorithm and type picked in the lists, so both read 1 as given, but the
// period stays at the 1 that the switch to event-based set.
TEST(AdvancedSettingsClose, ACloseRequestKeepsTheValuesButTheEventPeriod)
{
    AdvancedSettingsDialog dialog(1, 1, 30, 6, nullptr);
    const int result = runDialog(dialog, [&] {
        list(dialog, kAlgorithm)->setCurrentIndex(1);
        list(dialog, kType)->setCurrentIndex(0);
        dialog.close();
    });
    EXPECT_EQ(result, QDialog::Rejected);
    // The extra parentheses keep the macro from splitting the braces at their commas.
    EXPECT_EQ(valuesOf(dialog), (Values{1, 1, 1, 6}));
}

TEST(AdvancedSettingsNames, EachListIsNamedByItsCaption)
{
    AdvancedSettingsDialog dialog(1, 1, 30, 6, nullptr);
    const struct
    {
        const char* list;
        const char* name;
    } cases[] = {{kType, "Type"}, {kAlgorithm, "Algorithm"}, {kPeriod, "Period"}, {kDigits, "Digits"}};
    for (const auto& c : cases) {
        EXPECT_EQ(list(dialog, c.list)->accessibleName(), c.name) << c.list;
    }
}

} // namespace
