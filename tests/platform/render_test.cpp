/*
 * Builds small scenes on a Display, renders them offscreen and compares single pixels of the saved
 * image with the colours worked out from each object's geometry. The fixture gives every rendering
 * test its own folder, media backend and display, so tests share no state. A frame goes from the
 * object tree through a renderer to an image file, and is then read back in a fixed pixel format.
 * The remaining tests measure text and image files directly, with PNGs assembled by hand for
 * header checks, and feed SDL events to a window on a chosen video driver.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <zlib.h>

#include "platform/display.h"
#include "platform/media.h"
#include "platform/renderer.h"
#include "platform/window.h"
#include "test_support.h"

using namespace pf;
using testsupport::TempDir;

namespace {

// Channels are ints from 0 to 255, so near() can subtract them without wrapping round. Alpha is
// not kept.
struct Px {
    int r, g, b;
};

// A picture read back from a file, converted to one known pixel format.
class Picture {
public:
    // If the file can't be loaded, surface_ stays null and ok() is false; the other accessors
    // dereference it unchecked, so test ok() first. The conversion gives 32 bits per pixel
    // whatever the file holds, which at() relies on.
    explicit Picture(const std::string& path) {
        if (SDL_Surface* s = IMG_Load(path.c_str())) {
            surface_ = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
            SDL_FreeSurface(s);
        }
    }
    ~Picture() {
        if (surface_) SDL_FreeSurface(surface_);
    }
    bool ok() const { return surface_ != nullptr; }
    int width() const { return surface_->w; }
    int height() const { return surface_->h; }
    // The pitch is the length of a row in bytes, so the row is found on a byte pointer before the
    // cast to 32-bit pixels. The caller keeps x and y inside the picture.
    Px at(int x, int y) const {
        auto* row = static_cast<const Uint8*>(surface_->pixels) + y * surface_->pitch;
        Uint32 v = reinterpret_cast<const Uint32*>(row)[x];
        return {static_cast<int>((v >> 16) & 255), static_cast<int>((v >> 8) & 255), static_cast<int>(v & 255)};
    }

private:
    SDL_Surface* surface_ = nullptr;
};

// 20 x 10: left half red, right half blue.
void writeRedBlue(const std::string& path) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 20, 10, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_Rect left{0, 0, 10, 10}, right{10, 0, 10, 10};
    SDL_FillRect(s, &left, SDL_MapRGBA(s->format, 255, 0, 0, 255));
    SDL_FillRect(s, &right, SDL_MapRGBA(s->format, 0, 0, 255, 255));
    // ASSERT_EQ returns from the function it stands in, so this helper has to return void.
    // GoogleTest skips the test body when SetUp ends with a fatal failure.
    ASSERT_EQ(IMG_SavePNG(s, path.c_str()), 0);
    SDL_FreeSurface(s);
}

// Members are destroyed in reverse order of declaration, so the display goes before the media
// object it points to, and the folder goes last.
class RenderTest : public ::testing::Test {
protected:
    void SetUp() override {
        picture = dir.file("redblue.png");
        writeRedBlue(picture);
        display.folders.resource = dir.path();
    }
    // Renders the display offscreen to a PNG and reads it back.
    Picture frame() {
        std::string out = dir.file("frame.png");
        // An EXPECT, since an ASSERT can't be used in a function that returns a value. Callers
        // check ok() on the result to stop when there is no picture. Each call overwrites the same
        // frame.png.
        EXPECT_TRUE(renderToPNG(display, out));
        return Picture(out);
    }
    TempDir dir;
    std::string picture;
    SdlMedia media;
    Display display{&media};
};

// The tolerance applies to each channel separately and is inclusive: 64 against 67 passes with
// tolerance 3, and tolerance 0 demands the exact colour.
bool near(Px a, Px b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

const Px kBlack{0, 0, 0}, kRed{255, 0, 0}, kBlue{0, 0, 255}, kGreen{0, 255, 0}, kWhite{255, 255, 255};

}  // namespace

// All objects go into one frame, spaced so that each probe is decided by one case. Probes on the
// edge of a shape come in pairs, one just inside and one just outside, so that a shift of a few
// units shows up.
TEST_F(RenderTest, SceneDrawsWhereObjectsArePlaced) {
    // Picture at its top-left corner, and a mirrored copy.
    ASSERT_TRUE(display.newImage(nullptr, "redblue.png", BaseDir::Resource, 100, 200));
    auto mirrored = display.newImage(nullptr, "redblue.png", BaseDir::Resource, 300, 200);
    // The flip is about the middle of the picture: it still covers x 300 to 320, with blue now at
    // 300 to 310 and red at 310 to 320.
    mirrored->xScale = -1;
    // A sheet frame shows its part of the picture only.
    ImageSheet sheet{"redblue.png", BaseDir::Resource, {{0, 0, 10, 10}, {10, 0, 10, 10}}};
    // Sheet frames count from 1, so frame 2 is the second rectangle, which starts at x 10 in the
    // picture and is all blue.
    ASSERT_TRUE(display.newSheetImage(nullptr, sheet, 2, 200, 250));
    // A rectangle placed by its centre.
    auto centred = display.newRect(nullptr, 0, 0, 40, 20);
    // newRect takes the top-left corner, but x and y then move the centre. At (500, 600) the 40 x
    // 20 box covers 480 to 520 by 590 to 610, hence the probes at 481, 591 inside and at 478 and
    // 611 outside.
    centred->x = 500;
    centred->y = 600;
    centred->setFillColor(0, 255, 0);
    // Hidden: itself, and through its group.
    auto hidden = display.newRect(nullptr, 10, 400, 30, 30);
    hidden->isVisible = false;
    auto hiddenGroup = display.newGroup();
    // The child's own isVisible is left alone; the group alone must keep it from being drawn.
    display.newRect(hiddenGroup.get(), 50, 400, 30, 30);
    hiddenGroup->isVisible = false;
    // Alpha: the object's own and its group's multiply with the fill's.
    auto half = display.newRect(nullptr, 100, 500, 20, 20);
    // No fill is set, so the box is white; half of 255 over black is 127.5, and the probe's
    // tolerance of 3 absorbs the rounding.
    half->alpha = 0.5;
    auto faded = display.newGroup();
    faded->alpha = 0.5;
    auto quarter = display.newRect(faded.get(), 140, 500, 20, 20);
    // The fill gives 128/255, about 0.5, and the group 0.5 more: 255 x 0.25 is about 64, the grey
    // the probe expects.
    quarter->setFillColor(255, 255, 255, 128);
    // A container clips its child to its box (100 x 100 around its origin).
    auto box = display.newContainer(nullptr, 100, 100);
    box->x = 320;
    box->y = 900;
    // Unclipped, the child would cover 170 to 470 across and 750 to 1050 down. The container lets
    // through 270 to 370 by 850 to 950, so the probes at x 375 and y 845 would turn red if
    // clipping failed.
    display.newRect(box.get(), -150, -150, 300, 300)->setFillColor(255, 0, 0);
    // A rotated bar, a circle and an outline.
    auto bar = display.newRect(nullptr, 0, 0, 40, 6);
    bar->x = 500;
    bar->y = 300;
    // Turned about its centre, the 40 x 6 bar covers 497 to 503 by 280 to 320. The probe at (515,
    // 300) would hit it if it were not turned.
    bar->rotation = 90;
    auto dot = display.newCircle(nullptr, 100, 700, 20);
    // The radius is 20 around (100, 700). The probe at (83, 683) is inside the bounding square but
    // about 24 from the centre, so it must stay black.
    dot->setFillColor(0, 0, 255);
    auto frameRect = display.newRect(nullptr, 400, 700, 60, 60);
    // A fill with alpha 0 leaves only the stroke, and the black background shows through the
    // middle.
    frameRect->setFillColor(0, 0, 0, 0);
    frameRect->strokeWidth = 4;
    frameRect->setStrokeColor(0, 255, 0);
    // The overlay is drawn above the stage.
    display.newRect(nullptr, 600, 1000, 20, 20)->setFillColor(255, 0, 0);
    display.newRect(&display.overlay(), 600, 1000, 20, 20)->setFillColor(0, 0, 255);

    // Without a given size the frame is 640 x 1136, one pixel per content unit, so the probes
    // below use content coordinates as they are.
    Picture p = frame();
    ASSERT_TRUE(p.ok());
    ASSERT_EQ(p.width(), 640);
    ASSERT_EQ(p.height(), 1136);
    struct Probe { const char* what; int x, y; Px expected; int tolerance; };
    const Probe probes[] = {
        {"picture top-left is red", 100, 200, kRed, 0},
        {"picture right half is blue", 119, 209, kBlue, 0},
        {"nothing left of the picture", 99, 200, kBlack, 0},
        {"nothing above the picture", 100, 199, kBlack, 0},
        {"mirrored: blue on the left", 301, 201, kBlue, 0},
        {"mirrored: red on the right", 318, 208, kRed, 0},
        {"sheet frame 2 is the blue half", 200, 250, kBlue, 0},
        {"sheet frame's far corner", 209, 259, kBlue, 0},
        {"nothing right of the frame", 210, 250, kBlack, 0},
        {"rect centre", 500, 600, kGreen, 0},
        {"rect top-left corner", 481, 591, kGreen, 0},
        {"left of the rect", 478, 600, kBlack, 0},
        {"below the rect", 500, 611, kBlack, 0},
        {"hidden rect", 25, 415, kBlack, 0},
        {"rect in hidden group", 65, 415, kBlack, 0},
        {"alpha 0.5", 110, 510, {128, 128, 128}, 3},
        {"fill 128 in group of alpha 0.5", 150, 510, {64, 64, 64}, 3},
        {"inside the container", 320, 900, kRed, 0},
        {"inside the container's corner", 272, 852, kRed, 0},
        {"right of the container", 375, 900, kBlack, 0},
        {"above the container", 320, 845, kBlack, 0},
        {"rotated bar, along its length", 500, 315, kWhite, 0},
        {"rotated bar, across", 515, 300, kBlack, 0},
        {"circle centre", 100, 700, kBlue, 0},
        {"circle's bounding corner", 83, 683, kBlack, 0},
        {"outline edge", 400, 730, kGreen, 0},
        {"outline middle", 430, 730, kBlack, 0},
        {"overlay above the stage", 610, 1010, kBlue, 0},
    };
    for (const auto& pr : probes) {
        Px got = p.at(pr.x, pr.y);
        EXPECT_TRUE(near(got, pr.expected, pr.tolerance))
            << pr.what << " at " << pr.x << "," << pr.y << ": got " << got.r << "," << got.g << "," << got.b;
    }
}

TEST_F(RenderTest, TurnedPicturesDrawTurnedAlsoWhenSkewed) {
    // Turned a quarter clockwise and stretched: the red left half goes up.
    auto turned = display.newImage(nullptr, "redblue.png", BaseDir::Resource, 0, 0);
    turned->x = 100;
    turned->y = 100;
    turned->xScale = 2;
    // The scale must act before the turn: 20 x 10 becomes 40 x 10, then 10 wide and 40 high,
    // covering 95 to 105 by 80 to 120. In the other order it would be 20 x 20, and the probe at
    // (108, 100) would be lit.
    turned->rotation = 90;
    // Turned 45 degrees inside a group stretched across: a skewed picture.
    auto stretched = display.newGroup();
    stretched->x = 300;
    stretched->y = 300;
    stretched->xScale = 2;
    auto skewed = display.newImage(stretched.get(), "redblue.png", BaseDir::Resource, -10, -5);
    // The group's stretch acts after this turn, so the result is no longer a rectangle. Probe
    // (293, 296) is (-7, -4) from the group; undoing the stretch gives (-3.5, -4), and undoing the
    // turn about (-5.3, -0.4), inside the left, red half. Probe (300, 290) comes back to about
    // (-7.1, -7.1), beyond the picture's half height of 5.
    skewed->rotation = 45;

    Picture p = frame();
    ASSERT_TRUE(p.ok());
    struct Probe { const char* what; int x, y; Px expected; };
    const Probe probes[] = {
        {"turned: red above", 100, 88, kRed},
        {"turned: blue below", 100, 111, kBlue},
        {"turned: nothing beside", 108, 100, kBlack},
        {"turned: nothing beyond its length", 100, 123, kBlack},
        {"skewed: red up left", 293, 296, kRed},
        {"skewed: blue down right", 307, 304, kBlue},
        {"skewed: nothing above", 300, 290, kBlack},
    };
    for (const auto& pr : probes) {
        Px got = p.at(pr.x, pr.y);
        // The wide tolerance allows for blending in a turned picture. It can't confuse the
        // expected colours, as any two of them differ by 255 in some channel.
        EXPECT_TRUE(near(got, pr.expected, 60))
            << pr.what << " at " << pr.x << "," << pr.y << ": got " << got.r << "," << got.g << "," << got.b;
    }
}

// Covers how content maps to pixels when the screen is taller than the content area: the extra
// height is split evenly above and below, and what lies there is drawn.
TEST_F(RenderTest, TintAndLetterboxOnATallerScreen) {
    auto img = display.newImage(nullptr, "redblue.png", BaseDir::Resource, 0, 0);
    img->tint = {255, 0, 0, 255};  // red stays red, blue turns black
    display.newRect(nullptr, 0, -100, 10, 10)->setFillColor(0, 255, 0);
    // A 640 x 1336 target shows 100 more content units above and below.
    display.screen.actualHeight = 1336;
    std::string out = dir.file("tall.png");
    // 320 x 668 is exactly half of 640 x 1336, so both axes keep the same scale.
    ASSERT_TRUE(renderToPNG(display, out, 320, 668));
    Picture p(out);
    ASSERT_TRUE(p.ok());
    // Half scale: content (0, -100) is pixel (0, 0), content (0, 0) pixel (0, 50).
    EXPECT_TRUE(near(p.at(2, 2), kGreen, 0));
    // The 20 x 10 picture takes pixels 0 to 10 by 50 to 55, with its halves meeting at x 5; this
    // probe is in the left half and the next in the right.
    EXPECT_TRUE(near(p.at(1, 51), kRed, 0));
    EXPECT_TRUE(near(p.at(8, 53), kBlack, 0));
}

TEST_F(RenderTest, TextDrawsInsideItsMeasuredBoxAndIsRenderedOnce) {
    Display::TextOptions o;
    o.text = "こんにちは世界";
    o.left = 50;
    o.top = 100;
    o.fontSize = 32;
    auto text = display.newText(nullptr, o);
    text->setFillColor(255, 255, 255);
    // The box is taken before anything is drawn, so the test compares the measurement with the
    // pixels produced later.
    Bounds b = text->contentBounds();
    ASSERT_GT(b.width(), 100);

    Renderer r(display, nullptr, 640, 1136);
    ASSERT_TRUE(r.ok());
    r.render();
    std::string out = dir.file("text.png");
    ASSERT_TRUE(r.savePNG(out));
    Picture p(out);
    int inside = 0, outside = 0;
    for (int y = 0; y < 300; y++)
        for (int x = 0; x < 640; x++) {
            // White text on black: the threshold ignores the faint edges of the glyphs and counts
            // solid strokes.
            bool lit = p.at(x, y).r > 128;
            bool in = x >= b.xMin && x < b.xMax && y >= b.yMin && y < b.yMax;
            (in ? inside : outside) += lit;
        }
    // The lower bound guards against an empty frame, in which no pixel would lie outside the box
    // either.
    EXPECT_GT(inside, 100);
    EXPECT_EQ(outside, 0);

    // Another frame, a move and a fade reuse the texture; new words or a
    // new colour draw it again.
    text->x += 10;
    text->alpha = 0.5;
    r.render();
    r.render();
    // The counter runs from the renderer's creation, so 1 after three frames means that neither
    // the move nor the fade caused a new rendering.
    EXPECT_EQ(r.textRenders(), 1u);
    text->setText("さようなら");
    r.render();
    EXPECT_EQ(r.textRenders(), 2u);
    text->setFillColor(255, 0, 0);
    r.render();
    // A second frame with nothing changed shows that the recoloured text is rendered once and then
    // reused.
    r.render();
    EXPECT_EQ(r.textRenders(), 3u);
}

// The log follows drawing order. Hidden objects and the group itself get no line, but the group's
// alpha of 0.5 shows up in its child's, and the image line ends with the full path of the file.
TEST_F(RenderTest, DrawLogListsWhatIsDrawn) {
    display.newRect(nullptr, 10, 20, 100, 50)->setFillColor(255, 0, 0);
    display.newRect(nullptr, 0, 0, 5, 5)->isVisible = false;
    auto group = display.newGroup();
    group->alpha = 0.5;
    display.newImage(group.get(), "redblue.png", BaseDir::Resource, 30, 40);
    Renderer r(display, nullptr, 640, 1136);
    // Recording must be on before render(), which fills the log.
    r.setRecording(true);
    r.render();
    EXPECT_EQ(r.drawLogLines(), (std::vector<std::string>{
                                    "rect 10,20 100x50 rgba=255,0,0,255 alpha=1",
                                    "image 30,40 20x10 rgba=255,255,255,255 alpha=0.5 " + picture,
                                }));
}

TEST_F(RenderTest, SaveObjectAsImageCropsToTheGroupOnItsBackground) {
    display.newRect(nullptr, 0, 0, 640, 1136)->setFillColor(0, 255, 0);  // not part of the group
    auto group = display.newGroup();
    display.newRect(group.get(), 100, 100, 40, 40)->setFillColor(255, 0, 0);
    display.newRect(group.get(), 180, 160, 20, 20)->setFillColor(0, 0, 255);
    std::string jpg = dir.file("share.jpg");
    // The group spans 100 to 200 by 100 to 180, so the image is 100 x 80 and its pixel (0, 0) is
    // content (100, 100). Pixel (90, 70) is content (190, 170), in the blue box, while (80, 20)
    // lies between the boxes. The tolerance of 24 is for JPEG's lossy coding.
    ASSERT_TRUE(saveObjectAsImage(display, group, jpg, {255, 255, 255, 255}, true));
    Picture p(jpg);
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p.width(), 100);
    EXPECT_EQ(p.height(), 80);
    EXPECT_TRUE(near(p.at(20, 20), kRed, 24));
    EXPECT_TRUE(near(p.at(90, 70), kBlue, 24));
    EXPECT_TRUE(near(p.at(80, 20), kWhite, 24));  // the background, not the green stage

    // PNG by extension, at the screen's scale when not at full resolution.
    display.screen.pixelWidth = 320;
    display.screen.pixelHeight = 568;
    std::string png = dir.file("share.png");
    // 320 screen pixels for 640 content units is a scale of one half, so the 100 units across
    // become 50 pixels, and pixel (10, 10) is content (120, 120). PNG is lossless, so the colour
    // must match exactly.
    ASSERT_TRUE(saveObjectAsImage(display, group, png, {255, 255, 255, 255}, false));
    Picture half(png);
    ASSERT_TRUE(half.ok());
    EXPECT_EQ(half.width(), 50);
    EXPECT_TRUE(near(half.at(10, 10), kRed, 0));
}

TEST(Media, MeasuresAndWrapsJapaneseText) {
    SdlMedia media;
    // Stops here when the font is missing, since the lines below dereference the result of
    // fontFile().
    ASSERT_TRUE(media.fontFile(Font{}).has_value()) << "Noto Sans CJK JP not found through fontconfig";
    Font font;
    Size shortText = media.measureText("日本語", font, 24, 0);
    Size longText = media.measureText("日本語のテキスト", font, 24, 0);
    EXPECT_GT(shortText.width, 0);
    EXPECT_GT(shortText.height, 0);
    EXPECT_GT(longText.width, shortText.width);
    // The height of a single line comes from the font and size, not from how much text there is.
    EXPECT_DOUBLE_EQ(longText.height, shortText.height);

    // Bold is its own face and a little wider.
    EXPECT_NE(media.fontFile({Font::Face::SystemBold, ""})->path, media.fontFile(font)->path);
    // An unknown family falls back to the system font.
    EXPECT_EQ(media.fontFile({Font::Face::Named, "No Such Family"})->path, media.fontFile(font)->path);

    // Lines: "\n" splits, wrapWidth breaks between characters; nothing lost.
    const std::string text = "あいうえおかきくけこさしすせそ\nたちつてと";
    // The last argument is the wrap width in the same units as the measured width; 0 turns
    // wrapping off, as the measurement of each line below needs.
    auto lines = media.layoutLines(text, font, 24, 100);
    ASSERT_GE(lines.size(), 4u);
    std::string joined;
    for (const auto& l : lines) {
        EXPECT_LE(media.measureText(l, font, 24, 0).width, 100) << l;
        joined += l;
    }
    // The newline is the one character missing from the joined lines: it separates lines and
    // belongs to none.
    EXPECT_EQ(joined, "あいうえおかきくけこさしすせそたちつてと");
    Size wrapped = media.measureText(text, font, 24, 100);
    // Wrapped height is the number of lines times the line height, so measureText() and
    // layoutLines() have to break the text at the same places.
    EXPECT_DOUBLE_EQ(wrapped.height, static_cast<double>(lines.size()) * media.lineHeight(font, 24));
    EXPECT_LE(wrapped.width, 100);
    EXPECT_EQ(media.layoutLines(text, font, 24, 0).size(), 2u);
}

TEST(Media, ImageSizeOfPngAndJpeg) {
    TempDir dir;
    ASSERT_TRUE(testsupport::writePng(dir.file("a.png"), 33, 17));
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 12, 8, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_EQ(IMG_SaveJPG(s, dir.file("b.jpg").c_str(), 90), 0);
    SDL_FreeSurface(s);
    SdlMedia media;
    auto a = media.imageSize(dir.file("a.png"));
    auto b = media.imageSize(dir.file("b.jpg"));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->width, 33);
    EXPECT_EQ(a->height, 17);
    EXPECT_EQ(b->width, 12);
    EXPECT_EQ(b->height, 8);
    // A file that isn't there gives an empty result, not a size of zero.
    EXPECT_FALSE(media.imageSize(dir.file("missing.png")));
}

// A PNG of 5 by 3 pixels of the given colour type, chunk by chunk.
std::string handMadePng(int colourType, bool withTransparency) {
    // A chunk is the length of the data, the type, the data and a CRC. Both numbers are
    // big-endian, and the CRC covers type and data but not the length.
    auto chunk = [](const std::string& type, const std::string& data) {
        std::string c;
        for (int shift : {24, 16, 8, 0}) c += static_cast<char>((data.size() >> shift) & 0xFF);
        const std::string body = type + data;
        c += body;
        const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
        for (int shift : {24, 16, 8, 0}) c += static_cast<char>((crc >> shift) & 0xFF);
        return c;
    };
    const int w = 5, h = 3;
    // Samples per pixel: 3 for RGB, 2 for grey with alpha, 4 for RGBA, and 1 for plain grey or a
    // palette index.
    const int channels = colourType == 2 ? 3 : colourType == 4 ? 2 : colourType == 6 ? 4 : 1;
    // Built from a list of characters, so the zero bytes stay in the string. Width and height each
    // fit the lowest of their four bytes; the 8 is the bit depth.
    std::string ihdr{0, 0, 0, w, 0, 0, 0, h, 8, static_cast<char>(colourType), 0, 0, 0};
    std::string rows;
    for (int y = 0; y < h; y++) {
        rows += '\0';  // no filter
        // Palette pixels all use index 1, which must stay below the two entries written to PLTE.
        // The other types count up from 0x80, reaching at most 0x93 in an RGBA row of 20 bytes.
        for (int i = 0; i < w * channels; i++) rows += static_cast<char>(colourType == 3 ? 1 : 0x80 + i);
    }
    // compressBound() gives the largest size the packed rows can take; compress() then puts the
    // real length in packedSize, and the string is cut to it.
    std::string packed(compressBound(rows.size()), '\0');
    uLongf packedSize = packed.size();
    compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(rows.data()),
             rows.size());
    packed.resize(packedSize);
    std::string png = "\x89PNG\r\n\x1a\n" + chunk("IHDR", ihdr);
    if (colourType == 3) png += chunk("PLTE", std::string("\x10\x20\x30\x40\x50\x60", 6));
    // The size of tRNS depends on the colour type: three 16-bit samples for RGB, one for grey, and
    // one alpha byte per listed entry for a palette. PNG wants it after PLTE and before IDAT, as
    // the order here has it.
    if (withTransparency) png += chunk("tRNS", std::string(colourType == 2 ? 6 : colourType == 0 ? 2 : 1, '\0'));
    return png + chunk("IDAT", packed) + chunk("IEND", "");
}

// Size and opacity come from the file's headers; they must say what the
// decoder itself gives. A file cut short anywhere gives no picture, also
// where the decoder would still make one of it.
TEST(Media, ImageHeadersAgreeWithTheDecoder) {
    TempDir dir;
    struct Case {
        const char* name;
        int colourType;
        bool transparency;
        bool opaque;
    } cases[] = {
        {"rgb", 2, false, true},       {"rgb-trns", 2, true, false}, {"grey", 0, false, false},
        {"grey-trns", 0, true, false}, {"palette", 3, false, false}, {"grey-alpha", 4, false, false},
        {"rgba", 6, false, false},
    };
    SdlMedia media;
    for (const auto& c : cases) {
        const std::string path = dir.file(std::string(c.name) + ".png");
        const std::string bytes = handMadePng(c.colourType, c.transparency);
        ASSERT_TRUE(testsupport::writeFile(path, bytes));
        SDL_Surface* s = IMG_Load(path.c_str());
        ASSERT_TRUE(s) << c.name << ": " << IMG_GetError();
        // Opaque here means that the decoded surface has no alpha channel, no palette and no
        // colour key. That is why the table lists plain grey and palette pictures as not opaque,
        // though neither file has transparency.
        const bool decodedOpaque = s->format->Amask == 0 && !s->format->palette && !SDL_HasColorKey(s);
        SDL_FreeSurface(s);
        EXPECT_EQ(decodedOpaque, c.opaque) << c.name;
        auto size = media.imageSize(path);
        ASSERT_TRUE(size) << c.name;
        EXPECT_EQ(size->width, 5) << c.name;
        EXPECT_EQ(size->height, 3) << c.name;
        EXPECT_EQ(media.imageOpaque(path), c.opaque) << c.name;

        // Cut anywhere, even just before its end marker's checksum.
        for (std::size_t keep : {bytes.size() - 1, bytes.size() - 12, bytes.size() / 2, std::size_t{20}}) {
            // The four lengths drop the last checksum byte, the whole 12-byte end chunk, half of
            // the file, and all but 20 bytes. Those 20 are the 8-byte signature, the 8-byte chunk
            // head and the width, so the height is missing.
            const std::string cut = dir.file(std::string(c.name) + "-cut" + std::to_string(keep) + ".png");
            ASSERT_TRUE(testsupport::writeFile(cut, bytes.substr(0, keep)));
            EXPECT_FALSE(media.imageSize(cut)) << c.name << " cut to " << keep;
        }
        // Bytes after the end chunk are not the picture's; it still shows.
        const std::string padded = dir.file(std::string(c.name) + "-padded.png");
        ASSERT_TRUE(testsupport::writeFile(padded, bytes + "trailing"));
        EXPECT_TRUE(media.imageSize(padded)) << c.name << " with bytes after its end";
    }

    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 12, 8, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_EQ(IMG_SaveJPG(s, dir.file("b.jpg").c_str(), 90), 0);
    ASSERT_EQ(SDL_SaveBMP(s, dir.file("c.bmp").c_str()), 0);
    SDL_FreeSurface(s);
    // JPEG has no alpha channel, so the file is opaque even though it was saved from a surface
    // that has one.
    EXPECT_TRUE(media.imageOpaque(dir.file("b.jpg")));
    const std::string jpg = testsupport::readFile(dir.file("b.jpg"));
    // Dropping four bytes removes the two-byte end marker and a little of what precedes it.
    ASSERT_TRUE(testsupport::writeFile(dir.file("cut.jpg"), jpg.substr(0, jpg.size() - 4)));
    EXPECT_FALSE(media.imageSize(dir.file("cut.jpg")));
    // Other formats are measured by decoding them.
    auto bmp = media.imageSize(dir.file("c.bmp"));
    ASSERT_TRUE(bmp);
    EXPECT_EQ(bmp->width, 12);
    EXPECT_EQ(bmp->height, 8);
}

// Sets SDL's video driver for one test and puts the old setting back.
class VideoDriver {
public:
    // The old value is copied into a string before setenv(), which may invalidate the pointer that
    // getenv() returned. Declare the object before the window, so that it is destroyed after it.
    explicit VideoDriver(const char* name) {
        if (const char* old = std::getenv("SDL_VIDEODRIVER")) saved_ = old;
        setenv("SDL_VIDEODRIVER", name, 1);
    }
    ~VideoDriver() {
        if (saved_)
            setenv("SDL_VIDEODRIVER", saved_->c_str(), 1);
        else
            unsetenv("SDL_VIDEODRIVER");
    }

private:
    // Empty means that the variable was not set, which the destructor restores by unsetting it; a
    // variable set to an empty string is put back as such.
    std::optional<std::string> saved_;
};

TEST(WindowBackend, FailsQuietlyWithoutAVideoDevice) {
    VideoDriver driver("no-such-driver");
    Display display;
    Window w(display, "test");
    EXPECT_FALSE(w.isOpen());
    EXPECT_FALSE(w.error().empty());
    Runtime rt(Runtime::Clock::Real);
    // The callback never asks to stop, so run() has to return 1 on its own when no window is open.
    EXPECT_EQ(w.run(rt, [] { return true; }), 1);
}

TEST(WindowBackend, MouseBecomesTouchesAndTapsInContentCoordinates) {
    // The dummy video driver gives a real window surface without a display.
    VideoDriver driver("dummy");
    Display display;
    Window w(display, "test", 320, 800);
    // The window's size has to reach display.screen during construction, as the next check reads
    // it before any event or frame: 320 pixels for 640 units is half scale, so 800 pixels show
    // 1600 units.
    ASSERT_TRUE(w.isOpen()) << w.error();
    // Taller than 640:1136: 1600 content units show, 232 above the content area.
    EXPECT_DOUBLE_EQ(display.screen.actualHeight, 1600);
    auto target = display.newRect(nullptr, 300, 540, 40, 40);
    target->setFillColor(255, 0, 0);
    std::vector<std::string> seen;
    target->addTouch([&](TouchEvent& e) {
        seen.push_back(e.phase + " " + std::to_string(int(e.x)) + "," + std::to_string(int(e.y)));
        return true;
    });
    target->addTap([&](TouchEvent&) {
        seen.push_back("tap");
        return true;
    });
    // SDL_Event is a union, so the coordinates must go into the member that matches the type:
    // motion for moves, button for presses and releases.
    auto mouse = [&](Uint32 type, int x, int y) {
        SDL_Event e{};
        e.type = type;
        if (type == SDL_MOUSEMOTION) {
            e.motion.x = x;
            e.motion.y = y;
        } else {
            e.button.button = SDL_BUTTON_LEFT;
            e.button.x = x;
            e.button.y = y;
        }
        w.handleEvent(e);
    };
    // Window (160, 400) is content (320, 400 * 2 - 232).
    mouse(SDL_MOUSEBUTTONDOWN, 160, 400);
    mouse(SDL_MOUSEMOTION, 162, 401);
    // Window (162, 401) is content (324, 570), only 4 and 2 units from the press, so this release
    // still counts as a tap.
    mouse(SDL_MOUSEBUTTONUP, 162, 401);
    // A drag beyond the tap distance is no tap.
    mouse(SDL_MOUSEBUTTONDOWN, 160, 390);
    // The release is at content (336, 548), still inside the target, so it is the 16 units of
    // travel that rule out a tap, not leaving the object.
    mouse(SDL_MOUSEBUTTONUP, 168, 390);
    // The order matters too: "ended" comes before "tap". The second press has no "moved", as no
    // motion event was sent for it.
    EXPECT_EQ(seen, (std::vector<std::string>{"began 320,568", "moved 324,570", "ended 324,570", "tap",
                                              "began 320,548", "ended 336,548"}));

    // The loop draws the tree and stops when asked.
    Runtime rt(Runtime::Clock::Real);
    int turns = 0;
    // The callback returns true for turns 0, 1 and 2 and false on the fourth call, which ends the
    // loop with result 0.
    EXPECT_EQ(w.run(rt, [&] { return turns++ < 3; }), 0);
    // The red target: content (320, 560) is pixel (160, 396).
    SDL_Surface* s = w.renderer()->surface();
    ASSERT_NE(s, nullptr);
    // Content (320, 560) becomes (320 / 2, (560 + 232) / 2) = (160, 396). The pitch is in bytes,
    // so it is divided by 4 to step over rows of 32-bit pixels.
    Uint32 px = static_cast<Uint32*>(s->pixels)[396 * (s->pitch / 4) + 160];
    EXPECT_EQ((px >> 16) & 255, 255u);
}
