// The display extensions: the typewriter text and the avatar picture.

#include <cstdlib>

#include "App.h"
#include "Module/AssertionError.h"
#include "Module/display/DisplayHelpers.h"

namespace game {

namespace {

// Splits UTF-8 text into characters by their lead bytes; any other byte is a
// character by itself.
std::vector<std::string> utf8Characters(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        std::size_t n = 1;
        // The lead byte tells the length: 195 starts a character of two bytes, 227 one of three. A
        // stray continuation byte keeps n at 1, so the loop moves on in any case.
        if (b >= 192 && b <= 223) n = 2;
        else if (b >= 224 && b <= 239) n = 3;
        else if (b >= 240 && b <= 247) n = 4;
        // A character cut off at the end of the text is shortened to the bytes left.
        n = std::min(n, text.size() - i);
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

// True when text reads as the number 0 ("0", " 0.0 ", "0x0").
bool readsAsZero(const std::string& text) {
    const char* begin = text.c_str();
    char* end = nullptr;
    const double v = std::strtod(begin, &end);
    // Nothing was read, as for an empty text or "abc", so the 0 from strtod does not count.
    if (end == begin) return false;
    while (*end == ' ' || (*end >= '\t' && *end <= '\r')) ++end;
    // The whole text must be used up: "0.png" stops at the p and is therefore not zero.
    return *end == '\0' && v == 0;
}

}  // namespace

// ------------------------------------------------------------ sentence

Sentence::Sentence(App& app, pf::Display& display)
    : pf::DisplayObject(display, pf::Kind::Group), app_(&app) {}

void Sentence::play(std::size_t i) {
    // sounds_ and channels_ run parallel to chars_, one entry per character. A character without a
    // sound keeps channel 0, which stop takes as nothing to stop.
    if (i < sounds_.size() && sounds_[i]) channels_[i] = app_->audio.play(sounds_[i]);
}

void Sentence::stop(std::size_t i) {
    if (i < channels_.size() && channels_[i] > 0) {
        app_->audio.stop(channels_[i]);
        // Cleared so that a second stop does not act on the same channel number again.
        channels_[i] = 0;
    }
}

void Sentence::show() {
    for (std::size_t i = 0; i < chars_.size(); ++i) {
        // The fade is cancelled before alpha is set, otherwise a running one could write over the
        // full opacity.
        app_->transitions.cancel(chars_[i]);
        chars_[i]->alpha = 1;
        stop(i);
    }
    if (listener_) listener_();
}

void Sentence::setFillColor(double r, double g, double b, double a) {
    for (auto& c : chars_) c->setFillColor(r, g, b, a);
}

// Handles one character and lets the end of its fade start the next. For "Hi" the calls are
// start(0), start(1) and start(2), the last of which only tells the listener.
void Sentence::start(std::size_t i) {
    // A removed sentence ends the chain here without calling the listener.
    if (removed()) return;
    if (i >= chars_.size()) {
        if (listener_) listener_();
        return;
    }
    play(i);
    pf::TweenOptions fade;
    fade.time = time_;
    fade.alpha = 1;
    // Weak, so that a pending fade does not keep the sentence alive. shared_from_this needs an
    // object already owned by a shared_ptr, which newSentence sees to.
    std::weak_ptr<pf::DisplayObject> weak = shared_from_this();
    fade.onComplete = [weak, i](const pf::ObjectPtr&) {
        if (auto self = std::static_pointer_cast<Sentence>(weak.lock())) self->start(i + 1);
    };
    app_->transitions.to(chars_[i], fade);
}

std::shared_ptr<Sentence> DisplayHelpers::newSentence(const SentenceOptions& o) {
    // Only an unset text throws. An empty one is allowed and makes start(0) call the listener
    // before newSentence returns.
    gameAssert(o.text.has_value(), "Error: options.text not found!");
    auto sentence = std::make_shared<Sentence>(app_, app_.screen);
    app_.screen.adopt(o.group.get(), sentence);
    sentence->listener_ = o.listener;
    sentence->time_ = o.time;
    const double width = o.width.value_or(app_.W - 100);
    const bool android = app_.device.platformName == "Android";

    double left = 0, top = 0;
    const pf::DisplayObject* prev = nullptr;
    double prevLeft = 0, prevTop = 0;
    for (const std::string& ch : utf8Characters(*o.text)) {
        if (prev) {
            const double w = prev->width(), h = prev->height();
            if (ch == "\n") {
                left = 0;
                // For a previous height of 40 the drop is 20 + 10 + 5 = 35, or 20 + 4 + 5 = 29 on
                // Android. The newline gets a text object as well, so the next character is placed
                // after that object.
                top = prevTop + h / 2 + (android ? h / 10 : h / 4) + 5;
            } else {
                left = prevLeft + w;
                // The left edge is tested, not the right. With width 100 and characters 30 wide,
                // the lefts are 0, 30, 60 and 90, and the fifth at 120 wraps.
                if (left > width) {
                    left = 0;
                    top = prevTop + h + 5;
                }
            }
        }
        pf::Display::TextOptions t;
        t.text = ch;
        t.left = left;
        t.top = top;
        t.font = o.font;
        t.fontSize = o.fontSize;
        auto obj = app_.screen.newText(sentence.get(), t);
        // Hidden until start fades it in.
        obj->alpha = 0;
        sentence->chars_.push_back(obj);
        sentence->sounds_.push_back(o.audioPath ? app_.audio.loadSound(*o.audioPath) : nullptr);
        sentence->channels_.push_back(0);
        // The raw pointer stays valid because chars_ holds the object.
        prev = obj.get();
        prevLeft = left;
        prevTop = top;
    }

    // Set once all characters are in, so x and y place the top left corner of the whole text.
    sentence->setReferencePoint(pf::ReferencePoint::TopLeft);
    sentence->x = o.x;
    sentence->y = o.y;
    sentence->start(0);
    return sentence;
}

// ------------------------------------------------------------ avatar

pf::ObjectPtr DisplayHelpers::newAvatar(const AvatarOptions& o) {
    gameAssert(o.filePath.has_value(), "Error: options['filePath'] not found!");
    pf::ImageSheet sheet;
    if (o.directory) {
        sheet.file = *o.filePath;
        sheet.dir = *o.directory;
    } else {
        // A name that reads as 0 means there is no avatar, so callers must be ready for a null
        // result. The test is skipped when a directory is given.
        if (readsAsZero(*o.filePath)) return nullptr;
        sheet.file = "avatar/" + *o.filePath;
        sheet.dir = pf::BaseDir::Documents;
    }
    // One frame covers the whole sheet, so frame 1 is the full picture.
    sheet.frames = {{0, 0, o.contentWidth, o.contentHeight}};
    sheet.sheetWidth = o.contentWidth;
    sheet.sheetHeight = o.contentHeight;

    pf::ObjectPtr image = createImage(nullptr, sheet, 1);
    // createImage gives an empty group for a missing picture, so there is an object to scale here.
    image->xScale = image->yScale = o.scale;
    if (o.x || o.y) {
        image->setReferencePoint(pf::ReferencePoint::TopLeft);
        if (o.x) image->x = *o.x;
        if (o.y) image->y = *o.y;
    }
    // A group that has left the display gets nothing, and the picture is returned without having
    // been inserted.
    if (o.group && o.group->parent()) o.group->insert(image);
    return image;
}

}  // namespace game
