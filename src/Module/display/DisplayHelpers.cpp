/*
 * Creates pictures, rectangles and touch areas, and takes display objects down again. Pictures
 * named by a file go through make, which uses a local file, a cached download, or an empty group
 * that is filled once the download ends. A picture that cannot be created at once is replaced by
 * an empty group, so callers can place the result without testing for a missing image. Completion
 * callbacks are put off by a short timer, so the caller has the returned object before its
 * callback runs.
 */
#include "Module/display/DisplayHelpers.h"

#include "App.h"
#include "Module/lib/Lib.h"
#include "Module/print/Print.h"
#include "Module/vxutil/vxutil.h"
#include "Module/lib/Lib.h"

namespace game {

namespace {

// A cache name that is a real file name inside the cache folder.
bool cacheable(const std::string& name) { return !name.empty() && name != "." && name != ".."; }

std::string withoutLocalPrefix(std::string file) {
    const std::string prefix = "local://";
    for (auto at = file.find(prefix); at != std::string::npos; at = file.find(prefix))
        file.erase(at, prefix.size());
    return file;
}

}  // namespace

DisplayHelpers::DisplayHelpers(App& app) : app_(app) {}

pf::ObjectPtr DisplayHelpers::createImage(const pf::ObjectPtr& parent, const std::string& file,
                                          pf::BaseDir dir, double x, double y,
                                          bool isFullResolution) {
    return make(parent, file, dir, x, y, isFullResolution, nullptr);
}

pf::ObjectPtr DisplayHelpers::createImage(const pf::ObjectPtr& parent, const std::string& file,
                                          double x, double y, bool isFullResolution) {
    return make(parent, file, pf::BaseDir::Resource, x, y, isFullResolution, nullptr);
}

pf::ObjectPtr DisplayHelpers::createImage(const pf::ObjectPtr& parent, const pf::ImageSheet& sheet,
                                          int frameIndex, double x, double y) {
    auto image = app_.screen.newSheetImage(parent.get(), sheet, frameIndex, x, y);
    return image ? image : missing(parent, sheet.file, x, y);
}

pf::ObjectPtr DisplayHelpers::createImage(const ImageRecord& r) {
    return make(r.group, r.image, r.dir, r.x, r.y, r.isFullResolution,
                r.onComplete ? r.onComplete : std::function<void(const pf::ObjectPtr&)>());
}

pf::ObjectPtr DisplayHelpers::make(const pf::ObjectPtr& parent, const std::string& file,
                                   pf::BaseDir dir, double x, double y, bool isFullResolution,
                                   const std::function<void(const pf::ObjectPtr&)>& onComplete) {
    // Anything without this prefix is taken as a local file and created before the call returns;
    // only its callback comes later.
    if (!vxutil::startsWith(file, "http://")) {
        auto image = localImage(parent, withoutLocalPrefix(file), dir, x, y, isFullResolution);
        completeLater(image, onComplete);
        return image;
    }

    const std::string name = vxutil::basename(file);
    // An earlier download is used directly from the temporary folder, under its base name. The
    // caller then gets the picture itself, not a group around it.
    if (cacheable(name) && app_.files.exists(name, pf::BaseDir::Temporary)) {
        auto image = localImage(parent, name, pf::BaseDir::Temporary, x, y, isFullResolution);
        completeLater(image, onComplete);
        return image;
    }

    // Not cached yet: an empty group stands in at (x, y) until the download
    // ends, then the picture goes inside it.
    pf::ObjectPtr placeholder = app_.screen.newGroup(parent.get());
    placeholder->x = x;
    placeholder->y = y;
    // The download must not keep the placeholder alive: when its scene goes away meanwhile, the
    // weak pointer lets it be freed.
    std::weak_ptr<pf::DisplayObject> weak = placeholder;
    app_.lib.checkDownload(file, [this, weak, name, x, y, isFullResolution, onComplete] {
        auto holder = weak.lock();
        // Both tests are needed, since a placeholder can be off the screen while someone still
        // holds a pointer to it. A name that cannot be cached also stops here, and the group stays
        // empty.
        if (!holder || holder->removed() || !cacheable(name)) return;
        // Without the file there is nothing to show: the placeholder stays empty and onComplete is
        // not called.
        if (!app_.files.exists(name, pf::BaseDir::Temporary)) return;
        holder->setReferencePoint(pf::ReferencePoint::TopLeft);
        // The position is relative to the holder, which already stands at the requested place;
        // passing x and y again would shift the picture twice.
        auto image = app_.screen.newImage(holder.get(), name, pf::BaseDir::Temporary, 0, 0,
                                          isFullResolution);
        if (!image) {
            app_.print("createImage: not a picture", name);
            return;
        }
        // A caller that moved the placeholder meanwhile gets the picture
        // centred on its origin along that axis.
        if (holder->x != x) image->x -= image->width() / 2;
        // Each axis is judged by itself. A placeholder made at (0, 0) and since moved to (160, 0)
        // has an 80 wide picture shifted left by 40 and its vertical position left alone.
        if (holder->y != y) image->y -= image->height() / 2;
        // Hands over the group, the same object the caller received, and not the picture inside
        // it.
        completeLater(holder, onComplete);
    });
    return placeholder;
}

pf::ObjectPtr DisplayHelpers::localImage(const pf::ObjectPtr& parent, const std::string& file,
                                         pf::BaseDir dir, double x, double y,
                                         bool isFullResolution) {
    auto image = app_.screen.newImage(parent.get(), file, dir, x, y, isFullResolution);
    return image ? image : missing(parent, file, x, y);
}

pf::ObjectPtr DisplayHelpers::missing(const pf::ObjectPtr& parent, const std::string& file,
                                      double x, double y) {
    // The log line is the only sign of the failure, since the caller gets an ordinary group at the
    // requested position.
    app_.print("createImage: picture not found", file);
    pf::ObjectPtr group = app_.screen.newGroup(parent.get());
    group->x = x;
    group->y = y;
    return group;
}

void DisplayHelpers::completeLater(const pf::ObjectPtr& object,
                                   const std::function<void(const pf::ObjectPtr&)>& onComplete) {
    if (!onComplete) return;
    // The timer holds a strong pointer, so the object lives at least until the callback has run.
    // It is not tested for removal, so a callback may receive an object that has already left the
    // screen.
    app_.runtime.performWithDelay(1, [object, onComplete](const pf::TimerEvent&) {
        onComplete(object);
    });
}

pf::ObjectPtr DisplayHelpers::createCentredImage(const pf::ObjectPtr& parent, const std::string& file,
                                                 double x, double y) {
    // Created at the origin and moved afterwards. For a picture still being downloaded, this move
    // is what make later notices when it centres the picture.
    pf::ObjectPtr o = createImage(parent, file, 0, 0);
    o->x = x;
    o->y = y;
    return o;
}

pf::ObjectPtr DisplayHelpers::createRect(const pf::ObjectPtr& parent, double left, double top,
                                         double width, double height) {
    return app_.screen.newRect(parent.get(), left, top, width, height);
}

pf::ObjectPtr DisplayHelpers::createRoundedRect(const pf::ObjectPtr& parent, double left,
                                                double top, double width, double height,
                                                double radius) {
    return app_.screen.newRoundedRect(parent.get(), left, top, width, height, radius);
}

void DisplayHelpers::removeDisplayObject(const pf::ObjectPtr& object) {
    if (!object) return;
    // Groups with two or more children are emptied depth first, each child before its parent.
    // Smaller groups and plain objects go straight to the final removal.
    if (object->isGroup() && object->numChildren() >= 2) {
        const auto children = object->children();  // removal changes the list
        for (const auto& child : children) removeDisplayObject(child);
    }
    pf::Display::remove(object);
}

void DisplayHelpers::setTapSound(const pf::ObjectPtr& obj, const std::string& soundPath) {
    if (!obj) return;
    // Loaded once here and shared by all later taps on the object, so a tap does not load the file
    // again. The listener also captures this helper, which must outlive it.
    pf::SoundHandle sound = app_.audio.loadSound(soundPath, pf::BaseDir::Resource);
    obj->addTap([this, sound](pf::TouchEvent&) {
        // Taps are silent in debug mode and when the sound could not be loaded.
        if (!app_.switches.isDebug && sound) app_.audio.play(sound);
        // Returning false leaves the tap unclaimed, so adding a sound does not take it from other
        // listeners.
        return false;
    });
}

void DisplayHelpers::setInvisible(const pf::ObjectPtr& obj) {
    if (!obj) return;
    obj->isVisible = false;
    // Hit testing is switched on together with hiding, so the object can go on taking touches
    // unseen.
    obj->isHitTestable = true;
}

pf::ObjectPtr DisplayHelpers::createTapZone(const pf::ObjectPtr& parent, double left, double top,
                                            double width, double height) {
    auto zone = createRect(parent, left, top, width, height);
    zone->isHitTestable = true;
    // The opacity comes from a shared switch, so all zones can be made visible or hidden together.
    // Hit testing is set explicitly so that touches do not depend on that value.
    zone->alpha = app_.switches.HitTestAlha;
    setTapSound(zone, app_.settings.AudioDir + "put.mp3");
    return zone;
}

// Unlike createTapZone it adds no sound and no listener; the caller attaches its own. The red fill
// makes the area stand out when the shared opacity is above 0.
pf::ObjectPtr DisplayHelpers::createHitZone(const pf::ObjectPtr& parent, double left, double top,
                                            double width, double height) {
    auto zone = createRect(parent, left, top, width, height);
    zone->setFillColor(255, 0, 0);
    zone->alpha = app_.switches.HitTestAlha;
    zone->isHitTestable = true;
    return zone;
}

void DisplayHelpers::swallowTaps(const pf::ObjectPtr& obj) {
    if (!obj) return;
    obj->isHitTestable = true;
    // Tap and touch are separate events, so each needs its own listener returning true; with only
    // one of them, the other kind would still reach what lies beneath.
    obj->addEventListener("tap", Lib::returnTrueListener());
    obj->addEventListener("touch", Lib::returnTrueListener());
}

// Only prepares the animation: the object is shrunk at once, and the caller must start a tween
// with the returned options or it stays at that scale. The centre reference point makes it grow
// from its middle, and the OutBack easing overshoots full size briefly before settling at 1. The
// object must not be null.
pf::TweenOptions DisplayHelpers::popIn(const pf::ObjectPtr& object, double from, double ms) {
    object->setReferencePoint(pf::ReferencePoint::Center);
    object->xScale = object->yScale = from;
    pf::TweenOptions grow;
    grow.time = ms;
    grow.easing = pf::Easing::OutBack;
    grow.xScale = 1;
    grow.yScale = 1;
    return grow;
}

bool DisplayHelpers::checkObj(const pf::ObjectPtr& object) {
    // An object can outlive its place on the screen while pointers to it remain, so a pointer that
    // is not null is not enough; it must also have a parent.
    return object && object->parent() != nullptr;
}

// Takes the caller's pointer by reference and leaves it empty in each case, so a second call does
// nothing.
void DisplayHelpers::removeSpinner(std::shared_ptr<pf::Spinner>& spinner) {
    if (!spinner) return;
    auto view = spinner->view();
    // The view may already have gone with the group that held it; then there is nothing to stop or
    // remove, and only the pointer is dropped.
    if (view && !view->removed()) {
        try {
            spinner->stop();
            spinner->removeSelf();
        } catch (const std::exception& err) {
            // A failure while stopping is logged and goes no further, so the pointer is still
            // cleared below and the caller's own clean-up continues.
            app_.print("error", err.what());
        }
    }
    spinner.reset();
}

}  // namespace game
