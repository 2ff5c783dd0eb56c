// The display helpers: the game's constructors and removal for pictures and
// rectangles, used by every caller in place of the platform's own.
//
// - createImage: the platform's argument forms plus a record form; a picture
//   given by an "http://" address comes from the image cache (downloaded
//   once, shown in a placeholder group until then); "local://" is dropped.
// - createRect, createRoundedRect: the platform's rectangles.
// - removeDisplayObject: empties a group child by child before removing it.
//
// The objects' added "methods" are member functions here taking the object:
// display.setTapSound(obj, "Audio/put.mp3") on any result of the
// constructors, display.setInvisible(rect) on rectangles.
//
// The extension operations (newSentence, newAvatar, checkObj, setBtn) are
// members too; they live in DisplayExtensions.cpp.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/display.h"
#include "platform/folders.h"
#include "platform/transition.h"
#include "platform/widgets.h"

namespace game {

class App;

// The record form of createImage.
struct ImageRecord {
    std::string image;         // the file: a name, "http://" address or "local://" name
    pf::ObjectPtr group;       // parent; null = the stage
    double x = 0, y = 0;       // top-left corner in the parent
    bool isFullResolution = true;
    pf::BaseDir dir = pf::BaseDir::Resource;
    // Called once, 1 ms after the picture is made (for a placeholder, 1 ms
    // after the downloaded picture is put into it), with the result.
    std::function<void(const pf::ObjectPtr&)> onComplete;
};

struct SentenceOptions {
    pf::ObjectPtr group;              // parent; null = the stage
    std::optional<std::string> text;  // required
    double x = 0, y = 0;              // the sentence group's top-left corner
    std::optional<double> width;      // line width; W - 100 when absent
    pf::Font font;
    double fontSize = 24;
    double time = 50;                 // fade-in time per character, ms
    std::function<void()> listener;   // called when the last character is in
    std::optional<std::string> audioPath;  // sound played with each character
};

// A typewriter text: one text object per character, faded in one after the
// other. Its reference point is its top-left corner.
class Sentence : public pf::DisplayObject {
public:
    Sentence(App& app, pf::Display& display);
    // Plays or stops character i's sound (0-based).
    void play(std::size_t i);
    void stop(std::size_t i);
    // Shows every character at once, cancels the fades, stops the sounds and
    // calls the listener.
    void show();
    // Colours every character.
    void setFillColor(double r, double g, double b, double a = 255);

    const std::vector<pf::ObjectPtr>& characters() const { return chars_; }

private:
    friend class DisplayHelpers;
    void start(std::size_t i);
    App* app_;
    std::vector<pf::ObjectPtr> chars_;
    std::vector<pf::SoundHandle> sounds_;
    std::vector<int> channels_;
    std::function<void()> listener_;
    double time_ = 50;
};

struct AvatarOptions {
    std::optional<std::string> filePath;   // required; in "avatar/" of the documents folder
    std::optional<pf::BaseDir> directory;  // given: filePath is taken as it is in this folder
    double contentWidth = 2048, contentHeight = 2048;
    double scale = 1;
    std::optional<double> x, y;            // place the top-left corner
    pf::ObjectPtr group;                   // inserted only when the group has a parent
};

class DisplayHelpers {
public:
    explicit DisplayHelpers(App& app);

    // Positional forms. parent null = the stage; (x, y) is the top-left corner.
    pf::ObjectPtr createImage(const pf::ObjectPtr& parent, const std::string& file,
                              pf::BaseDir dir = pf::BaseDir::Resource, double x = 0, double y = 0,
                              bool isFullResolution = true);
    pf::ObjectPtr createImage(const pf::ObjectPtr& parent, const std::string& file, double x,
                              double y, bool isFullResolution = true);
    // An image sheet's frame (1-based), passed to the platform unchanged.
    pf::ObjectPtr createImage(const pf::ObjectPtr& parent, const pf::ImageSheet& sheet,
                              int frameIndex, double x = 0, double y = 0);
    // The record form.
    pf::ObjectPtr createImage(const ImageRecord& record);
    // A local picture that cannot be read gives an empty group at (x, y) in
    // its parent (and a log line), so callers always get an object.

    // A picture made at its top-left corner, then centred on (x, y).
    pf::ObjectPtr createCentredImage(const pf::ObjectPtr& parent, const std::string& file, double x,
                                     double y);

    pf::ObjectPtr createRect(const pf::ObjectPtr& parent, double left, double top, double width,
                             double height);
    pf::ObjectPtr createRoundedRect(const pf::ObjectPtr& parent, double left, double top,
                                    double width, double height, double radius);
    // Null is fine. A group of two or more children is emptied first, each
    // child through removeDisplayObject (depth first).
    void removeDisplayObject(const pf::ObjectPtr& object);
    // Stops a spinner and takes it off the screen (unless its view is gone
    // already), then forgets it; a failure is logged, never thrown.
    void removeSpinner(std::shared_ptr<pf::Spinner>& spinner);

    // Loads soundPath (resource folder) now and plays it on every tap of obj
    // while isDebug is false. The listener does not claim the tap.
    void setTapSound(const pf::ObjectPtr& obj, const std::string& soundPath);
    // Invisible but hit-testable: an invisible tap zone.
    void setInvisible(const pf::ObjectPtr& obj);
    // A tap zone of the screens: a rectangle with its top-left corner at
    // (left, top), hit-testable, at the switches' HitTestAlha (unseen but
    // in test mode), playing "put.mp3" on each tap. The caller adds its
    // value and tap listener.
    pf::ObjectPtr createTapZone(const pf::ObjectPtr& parent, double left, double top, double width,
                                double height);
    // A silent hit zone: a red rectangle with its top-left corner at (left,
    // top), hit-testable, at the switches' HitTestAlha (so it shows red in
    // test mode). The caller adds its value and listeners.
    pf::ObjectPtr createHitZone(const pf::ObjectPtr& parent, double left, double top, double width,
                                double height);
    // Makes obj a screen's background that takes every tap and touch
    // (hit-testable, both claimed), so nothing beneath the screen hears them.
    void swallowTaps(const pf::ObjectPtr& obj);

    // --- extensions ---
    // Throws AssertionError("Error: options.text not found!") without text.
    std::shared_ptr<Sentence> newSentence(const SentenceOptions& options);
    // One image of an avatar sheet; null for a filePath that reads as the
    // number 0 without a directory. Throws
    // AssertionError("Error: options['filePath'] not found!") without filePath.
    pf::ObjectPtr newAvatar(const AvatarOptions& options);
    // False for null or an object without a parent.
    static bool checkObj(const pf::ObjectPtr& object);
    // The pop-in of the prompts and overlays: the object's reference point
    // goes to its centre and it shrinks to scale `from`; the tween returned
    // grows it back to full size in ms with out-back easing.
    static pf::TweenOptions popIn(const pf::ObjectPtr& object, double from, double ms);
    // Does nothing.
    template <class... Args>
    void setBtn(Args&&...) {}

private:
    pf::ObjectPtr localImage(const pf::ObjectPtr& parent, const std::string& file, pf::BaseDir dir,
                             double x, double y, bool isFullResolution);
    pf::ObjectPtr missing(const pf::ObjectPtr& parent, const std::string& file, double x, double y);
    pf::ObjectPtr make(const pf::ObjectPtr& parent, const std::string& file, pf::BaseDir dir,
                       double x, double y, bool isFullResolution,
                       const std::function<void(const pf::ObjectPtr&)>& onComplete);
    void completeLater(const pf::ObjectPtr& object,
                       const std::function<void(const pf::ObjectPtr&)>& onComplete);

    App& app_;
};

}  // namespace game
