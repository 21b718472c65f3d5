#include <gtest/gtest.h>

#include "platform/linux/window/frame.h"
#include "platform/linux/window/key_codes.h"
#include "platform/linux/window/picker_format.h"
#include "platform/linux/window/text_codec.h"

#include <X11/X.h>
#include <X11/keysym.h>

namespace {

TEST(TextCodec, RoundTripsCodePage936) {
  const std::string texts[] = {
      "",
      "[640 ,512]",
      "\xD6\xB4  \xD0\xD0",  // 执  行
      "Torvan \xD7\xA8\xD3\xC3  Vantri",
      "\x80",  // the euro sign of code page 936
      "\xA3\xB1\xA3\xAC",  // full-width digits and comma stay full-width
  };
  for (const std::string& t : texts) EXPECT_EQ(ToGbk(FromGbk(t)), t) << t;
  EXPECT_EQ(FromGbk("\xD6\xB4  \xD0\xD0"), QStringLiteral(u"执  行"));
}

TEST(TextCodec, BadBytesBecomeReplacementCharactersAndDecodingGoesOn) {
  EXPECT_EQ(FromGbk("a\xFF" "b"), QStringLiteral(u"a\uFFFDb"));
  // A lead byte cut off at the end.
  EXPECT_EQ(FromGbk("ab\xD6"), QStringLiteral(u"ab\uFFFD"));
  EXPECT_EQ(FromGbk("\xD6\xB4\xD6"), QStringLiteral(u"执\uFFFD"));
}

TEST(TextCodec, CharactersWithoutACodePage936FormBecomeOneQuestionMarkEach) {
  EXPECT_EQ(ToGbk(QStringLiteral(u"x\U0001F600y\u0E01z")), "x?y?z");
  EXPECT_EQ(ToGbk(QString(QStringLiteral(u"a")) + QChar(u'\0') + u'b'), "ab");
}

TEST(TextCodec, LineBreaksOfTheListAreCrLfOnTheLogicSide) {
  EXPECT_EQ(ToCrLf(QStringLiteral("a\nb\n")), QStringLiteral("a\r\nb\r\n"));
  EXPECT_EQ(FromCrLf(QStringLiteral("a\r\nb\rc\nd")), QStringLiteral("a\nb\nc\nd"));
}

TEST(PickerFormat, ConvertsPictures) {
  const struct {
    const char16_t* picture;
    const char16_t* qt;
  } cases[] = {
      {u"yyyy-MM-dd HH:mm:ss", u"yyyy-MM-dd HH:mm:ss"},
      {u"yyyy/M/d H:m:s", u"yyyy/M/d H:m:s"},
      {u"yy yyy yyyyy", u"yy yyyy yyyy"},
      {u"hh:mm tt", u"hh:mm AP"},
      {u"dddd, MMMM d", u"dddd, MMMM d"},
      // Quoted text stays text, '' inside quotes is one quote.
      {u"'Day' d 'o''clock'", u"'Day' d 'o''clock'"},
      // Letters that are fields for Qt only are quoted.
      {u"d zap", u"d 'zap'"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QtPickerFormat(QString::fromUtf16(c.picture)), QString::fromUtf16(c.qt))
        << QString::fromUtf16(c.picture).toStdString();
  }
}

TEST(KeyCodes, VirtualKeysToKeysyms) {
  EXPECT_EQ(KeysymOfVirtualKey(112), XK_F1);
  EXPECT_EQ(KeysymOfVirtualKey(113), XK_F2);
  EXPECT_EQ(KeysymOfVirtualKey(0x87), XK_F24);
  EXPECT_EQ(KeysymOfVirtualKey('Q'), XK_q);
  EXPECT_EQ(KeysymOfVirtualKey('7'), XK_7);
  EXPECT_EQ(KeysymOfVirtualKey(0x1B), XK_Escape);
  EXPECT_EQ(KeysymOfVirtualKey(0xFF), std::nullopt);
  EXPECT_EQ(KeysymOfVirtualKey(0x88), std::nullopt);
}

TEST(KeyCodes, ModifierNumbersToMasks) {
  const struct {
    int32_t modifiers;
    std::optional<unsigned int> mask;
  } cases[] = {
      {0, 0u},
      {1, ControlMask},
      {2, ShiftMask},
      {3, ControlMask | ShiftMask},
      {4, Mod1Mask},
      {5, ControlMask | Mod1Mask},
      {6, ShiftMask | Mod1Mask},
      // Other values are the other system's bits: Alt 1, Ctrl 2, Shift 4, Win 8.
      {7, Mod1Mask | ControlMask | ShiftMask},
      {8, Mod4Mask},
      {0x4002, ControlMask},
      {0x10, std::nullopt},
      {-1, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ModifierMaskOf(c.modifiers), c.mask) << c.modifiers;
}

TEST(Frame, ClientOffsetKeepsTheGravitysReferencePointOfTheFrame) {
  // left, right, top, bottom: every sum and half differs from the others.
  const FrameExtents frame{2, 4, 20, 6};
  const struct {
    int gravity;
    ClientOffset offset;
  } cases[] = {
      {NorthWestGravity, {0, 0}},  {NorthGravity, {3, 0}},      {NorthEastGravity, {6, 0}},
      {WestGravity, {0, 13}},      {CenterGravity, {3, 13}},    {EastGravity, {6, 13}},
      {SouthWestGravity, {0, 26}}, {SouthGravity, {3, 26}},     {SouthEastGravity, {6, 26}},
      {StaticGravity, {2, 20}},    {ForgetGravity, {0, 0}},     {42, {0, 0}},
  };
  for (const auto& c : cases) {
    const ClientOffset got = ClientOffsetFor(c.gravity, frame);
    EXPECT_EQ(got, c.offset) << "gravity " << c.gravity << ": " << got.x << "," << got.y;
  }
}

}  // namespace
