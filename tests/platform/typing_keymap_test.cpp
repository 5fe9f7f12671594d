/*
 * Checks the two steps from a character to a key press: keysymForCharacter turns the character
 * into a keysym, and findKeyStroke looks in a keymap for the key that gives it and whether Shift
 * is needed. The US and French keymaps are written by hand, each entry holding a keycode, its
 * plain keysym and its shifted one. They are chosen to differ in where the digits sit.
 */
#include "platform/typing_keymap.h"

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The digit row (keycodes 10 to 19) and the first keypad keys as an X server reports them.
const std::vector<KeyLevels> kUsKeymap = {
    {10, XK_1, XK_exclam},        {11, XK_2, XK_at},
    {12, XK_3, XK_numbersign},    {13, XK_4, XK_dollar},
    {14, XK_5, XK_percent},       {15, XK_6, XK_asciicircum},
    {16, XK_7, XK_ampersand},     {17, XK_8, XK_asterisk},
    {18, XK_9, XK_parenleft},     {19, XK_0, XK_parenright},
    {50, XK_Shift_L, XK_Shift_L}, {79, XK_KP_7, XK_KP_Home},
    {87, XK_KP_1, XK_KP_End},     {90, XK_KP_0, XK_KP_Insert},
};

// French: the digits need Shift; "@" sits on a third level that Shift alone does not reach.
const std::vector<KeyLevels> kFrenchKeymap = {
    {10, XK_ampersand, XK_1},  {11, XK_eacute, XK_2},        {12, XK_quotedbl, XK_3},
    {13, XK_apostrophe, XK_4}, {14, XK_parenleft, XK_5},     {15, XK_minus, XK_6},
    {16, XK_egrave, XK_7},     {17, XK_underscore, XK_8},    {18, XK_ccedilla, XK_9},
    {19, XK_agrave, XK_0},     {50, XK_Shift_L, XK_Shift_L}, {79, XK_KP_Home, XK_KP_7},
    {87, XK_KP_End, XK_KP_1},  {90, XK_KP_Insert, XK_KP_0},
};

// The name becomes part of the test's name, so it must be unique and made of letters and digits;
// an empty expected value means that no key types the character.
struct StrokeCase
{
    const char* name;
    const std::vector<KeyLevels>* keymap;
    char32_t character;
    std::optional<KeyStroke> expected;
};

class KeyStrokeTest : public ::testing::TestWithParam<StrokeCase>
{
};

TEST_P(KeyStrokeTest, FindsTheKeyThatTypesTheCharacter)
{
    const StrokeCase& c = GetParam();
    // For '@' on the US keymap the keysym is XK_at, the shifted entry of keycode 11, so the stroke
    // is {11, true}.
    EXPECT_EQ(findKeyStroke(*c.keymap, keysymForCharacter(c.character)), c.expected);
}

// The keypad's zero carries XK_KP_0, a different keysym from XK_0, so '0' finds keycode 19 and not
// 90. 0xD800 is a surrogate, which stands for no character.
INSTANTIATE_TEST_SUITE_P(
    Layouts, KeyStrokeTest,
    ::testing::Values(StrokeCase{"UsOne", &kUsKeymap, U'1', KeyStroke{10, false}},
                      StrokeCase{"UsFive", &kUsKeymap, U'5', KeyStroke{14, false}},
                      StrokeCase{"UsZeroFromTheRowNotTheKeypad", &kUsKeymap, U'0', KeyStroke{19, false}},
                      StrokeCase{"UsShiftedSymbol", &kUsKeymap, U'@', KeyStroke{11, true}},
                      StrokeCase{"FrenchOneNeedsShift", &kFrenchKeymap, U'1', KeyStroke{10, true}},
                      StrokeCase{"FrenchSevenNeedsShift", &kFrenchKeymap, U'7', KeyStroke{16, true}},
                      StrokeCase{"FrenchZeroNeedsShift", &kFrenchKeymap, U'0', KeyStroke{19, true}},
                      StrokeCase{"FrenchAmpersandPlain", &kFrenchKeymap, U'&', KeyStroke{10, false}},
                      StrokeCase{"FrenchAccentedLetterPlain", &kFrenchKeymap, U'\u00e9',
                                 KeyStroke{11, false}},
                      StrokeCase{"FrenchThirdLevelOnly", &kFrenchKeymap, U'@', std::nullopt},
                      StrokeCase{"UsHasNoAccentedLetter", &kUsKeymap, U'\u00e9', std::nullopt},
                      StrokeCase{"NotACharacter", &kUsKeymap, char32_t{0xD800}, std::nullopt}),
    [](const ::testing::TestParamInfo<StrokeCase>& info) { return std::string(info.param.name); });

TEST(KeyStroke, KeyWithoutShiftWinsOverAnEarlierKeyNeedingShift)
{
    // Keycode 10 gives XK_1 only with Shift, 87 without. A search that took the first match would
    // return {10, true}.
    const std::vector<KeyLevels> keymap = {{10, XK_ampersand, XK_1}, {87, XK_1, XK_exclam}};
    EXPECT_EQ(findKeyStroke(keymap, XK_1), (KeyStroke{87, false}));
}

TEST(KeysymForCharacter, UsesTheLegacyKeysymsLayoutsAreWrittenWith)
{
    struct Case
    {
        char32_t character;
        Keysym keysym;
    };
    // The first four have named keysyms, and the Greek alpha's is not its code point. The last has
    // none, so it gets 0x01000000 plus its code point: 0x0101F600.
    for (const Case& c : {Case{U'7', XK_7}, Case{U'\u00e9', XK_eacute}, Case{U'\u20ac', XK_EuroSign},
                          Case{U'\u03b1', XK_Greek_alpha}, Case{U'\U0001F600', 0x0100'0000u + 0x1F600}}) {
        EXPECT_EQ(keysymForCharacter(c.character), c.keysym)
            << "U+" << std::hex << static_cast<unsigned>(c.character);
    }
}

} // namespace
