// The Qt side of wiping: a wiped text hands its characters over on a move, and wiping it leaves
// a copy another string still shares untouched.
#include "ui/wiped_text.h"

#include <gtest/gtest.h>

namespace {

TEST(WipedText, MoveHandsTheTextOver)
{
    WipedText source(QStringLiteral("123456"));
    WipedText target(std::move(source));
    EXPECT_EQ(target.text(), QStringLiteral("123456"));
    EXPECT_TRUE(source.isEmpty()); // the moved-from holder has nothing left to wipe

    WipedText assigned(QStringLiteral("old"));
    assigned = std::move(target);
    EXPECT_EQ(assigned.text(), QStringLiteral("123456"));
    EXPECT_TRUE(target.isEmpty());
}

TEST(WipedText, WipeLeavesASharedCopyAlone)
{
    const QString kept = QStringLiteral("246810");
    WipedText pin(kept); // shares kept's characters
    pin.wipe();
    EXPECT_TRUE(pin.isEmpty());
    EXPECT_EQ(kept, QStringLiteral("246810"));

    pin = kept;
    EXPECT_EQ(pin.text(), kept);
    pin = QStringLiteral("1357");
    EXPECT_EQ(pin.text(), QStringLiteral("1357"));
    EXPECT_EQ(kept, QStringLiteral("246810"));
}

TEST(WipedUtf8, HoldsTheTextsUtf8Bytes)
{
    const QString text = QStringLiteral("pä€");
    const WipedUtf8 utf8(text);
    EXPECT_EQ(utf8.bytes(), text.toUtf8());
    EXPECT_EQ(utf8.bytes().size(), 1 + 2 + 3);
}

} // namespace
