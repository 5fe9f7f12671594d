// The application's artwork: SVG images compiled in as resources, looked up by bitmap number.
#pragma once

#include <QIcon>
#include <QRect>
#include <QSize>
#include <QString>

class QPainter;

// Bitmap numbers. Numbers below 900 are the ones the windows refer to by number; the images
// named without a number (tiles, tile icons, search-row buttons) have numbers from 900 on.
namespace ArtId {
constexpr int AppIcon = 128;
constexpr int ResetButton = 147;
constexpr int SetPinButton = 168;
constexpr int ResetButtonHover = 171;
constexpr int FingerprintAddButton = 172;
constexpr int FingerprintVerifyButton = 173;
constexpr int SetPinButtonHover = 184;
constexpr int MainBackground = 192;
constexpr int SmallSuccess = 201;
constexpr int SmallFailure = 202;
constexpr int CheckOn = 203;
constexpr int CheckOff = 204;
constexpr int RadioOn = 208;
constexpr int RadioOff = 209;
constexpr int HotpDeleteButton = 213;
constexpr int HotpDeleteButtonHover = 214;
constexpr int HotpConfigureButton = 215;
constexpr int HotpConfigureButtonHover = 216;
constexpr int SubmitButton = 217;
constexpr int SubmitButtonHover = 218;
constexpr int WarningSign = 219;
constexpr int SuccessMark = 220;
constexpr int VerifyByPinOption = 221;
constexpr int VerifyByPinOptionHover = 222;
constexpr int VerifyByFingerprintOption = 223;
constexpr int VerifyByFingerprintOptionHover = 224;
constexpr int PinPicture = 225;
constexpr int TouchKeyPicture = 226;
constexpr int ChangePinButton = 227;
constexpr int ChangePinButtonHover = 228;
constexpr int FingerprintProgress1 = 229;
constexpr int FingerprintProgress2 = 230;
constexpr int FingerprintProgress3 = 231;
constexpr int FingerprintFailed = 232;
constexpr int FingerprintDone = 233;
constexpr int DialogBackground = 234;
constexpr int CloseMark = 235;
constexpr int CloseMarkHover = 236;
constexpr int KeyNfc = 240;
constexpr int KeyAlu = 242;
constexpr int KeyPro = 244;
constexpr int KeyBio = 246;

constexpr int TileFrame = 901;         // a tile with an account
constexpr int TileFrameSelected = 902; // the selected tile, drawn 5 pixels inside it
constexpr int TileFrameEmpty = 903;    // a tile without an account
constexpr int TouchIcon = 904;         // the code needs the key's button
constexpr int TouchIconSelected = 905;
constexpr int RefreshIcon = 906; // event-based account: double-click for a code
constexpr int RefreshIconSelected = 907;
constexpr int SearchIcon = 908;
constexpr int AddAccountButton = 909;
constexpr int AddAccountButtonHover = 910;
constexpr int CopyCodeButton = 911;
constexpr int CopyCodeButtonHover = 912;
constexpr int DeleteAccountButton = 913;
constexpr int DeleteAccountButtonHover = 914;
} // namespace ArtId

// Resource path of a bitmap number (":/art/tile_frame.svg"), empty for an unknown number.
QString ArtForBitmapId(int bitmapId);

// The image's own size in pixels; invalid for an unknown number.
QSize ArtSize(int bitmapId);

// An icon rendered from the artwork (sharp at any size), e.g. for the window and tray icons.
QIcon ArtIcon(int bitmapId);

// The image drawing helpers. Each returns false, drawing nothing, for an unknown number.
namespace ArtDrawing {
// Scaled to the rectangle's width with the aspect ratio kept, centred horizontally, at the top.
bool DrawFitWidth(QPainter& painter, const QRect& rect, int bitmapId);
// Scaled to fill the rectangle exactly.
bool DrawStretched(QPainter& painter, const QRect& rect, int bitmapId);
// At its own size with its top-left corner at `topLeft`.
bool DrawNatural(QPainter& painter, const QPoint& topLeft, int bitmapId);
} // namespace ArtDrawing
