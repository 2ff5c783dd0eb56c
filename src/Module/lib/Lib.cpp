/*
 * Gives the screens document files, an image cache, pictures with a pressed look, a loading
 * overlay and text formatting. checkDownload calls back at once when there is nothing to fetch,
 * otherwise when the server has answered. The overloads taking a Scope tie a download or the
 * overlay to that scope's end. The overlay is a single shared group: showModal builds it,
 * hideModal fades it and finishHide clears it, with loadingModalGroup_, spinner_ and fading_
 * holding its state. Requests, timers and fades capture this, so the object must outlive them.
 */
#include "Module/lib/Lib.h"

#include <cmath>
#include <cstdio>

#include "App.h"
#include "Module/object/Scope.h"
#include "Module/AssertionError.h"
#include "Module/vxutil/vxutil.h"
#include "Module/display/DisplayHelpers.h"
#include "Module/lib/LibExtra.h"

namespace game {

namespace {

bool isAsciiAlnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

Lib::Lib(App& app) : app_(app) {}

pf::TouchListener Lib::returnTrueListener() {
    return pf::makeTouchListener([](pf::TouchEvent&) { return returnTrue(); });
}

// ------------------------------------------------------------ documents files

bool Lib::writeText(const std::string& path, const std::string& text, pf::BaseDir baseDir,
                    bool ownerOnly) {
    // Folders are made only after a write has failed, so the usual case does no folder work.
    if (app_.files.write(path, text, baseDir, ownerOnly)) return true;
    // The folders named in the path: each run of letters and digits directly
    // followed by "/", appended to the ones before it ("a/b/c.txt" makes "a",
    // then "a/b").
    std::string folders;
    std::size_t start = 0;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] != '/') continue;
        std::size_t from = i;
        while (from > start && isAsciiAlnum(path[from - 1])) --from;
        // A leading or doubled slash leaves an empty run, which makes no folder.
        if (from < i) {
            folders += (folders.empty() ? "" : "/") + path.substr(from, i - from);
            createDirectory(folders, baseDir);
        }
        start = i + 1;
    }
    // The failure may have had another cause than a missing folder, so the second result is what
    // the caller gets.
    return app_.files.write(path, text, baseDir, ownerOnly);
}

std::optional<std::string> Lib::readText(const std::string& path, pf::BaseDir baseDir) {
    return app_.files.read(path, baseDir);
}

void Lib::createDirectory(const std::optional<std::string>& name, pf::BaseDir baseDir) {
    gameAssert(name.has_value(), "Error!: dirName is nil value");
    app_.files.makeFolder(*name, baseDir);
}

bool Lib::existsDirectory(const std::optional<std::string>& name, pf::BaseDir baseDir) {
    gameAssert(name.has_value(), "Error!: dirName is nil value");
    return app_.files.enterFolder(*name, baseDir);
}

void Lib::deleteDocument(const std::optional<std::string>& name,
                         const std::optional<std::string>& folder) {
    gameAssert(name.has_value(), "Error!: docName is nil value");
    const std::string path = folder ? *folder + "/" + *name : *name;
    // A file that is not there is only logged, so deleting twice does no harm.
    if (app_.files.remove(path, pf::BaseDir::Documents))
        app_.print("deleteDocument: file removed");
    else
        app_.print("deleteDocument: file does not exist");
}

// ------------------------------------------------------------ image cache

pf::RequestId Lib::checkDownload(const std::string& url, std::function<void()> onDone,
                                 pf::BaseDir baseDir) {
    // The id 0 stands for no request in flight; the Scope overload relies on it. onDone may be
    // empty.
    auto done = [onDone] {
        if (onDone) onDone();
        return pf::RequestId(0);
    };
    if (!vxutil::startsWith(url, "http://")) return done();
    // The last part of the address is the cache key, so different pictures need different file
    // names.
    const std::string name = vxutil::basename(url);
    // Such a name would be the cache folder itself or its parent: nothing
    // can be cached under it, so it is treated as a failed download.
    if (name.empty() || name == "." || name == "..") return done();
    // Here onDone runs before this function returns, so callers must be ready for it when they
    // call.
    if (app_.files.exists(name, baseDir)) return done();

    // The connectivity probe is not consulted: the network counts as usable.
    app_.libExtra.is_network_connect = true;
    app_.libExtra.resetProbe();
    pf::HttpRequest request;
    request.url = url;
    request.method = "GET";
    return app_.http.download(request, name, baseDir, [this, name, baseDir, done](const pf::HttpEvent& e) {
        if (e.isError) return;  // no answer at all: the caller is never told
        // The body of an error answer must not stay under this name, or the exists check above
        // would take it for the cached picture next time. onDone still follows, so it means
        // finished, not succeeded.
        if (e.status != 200) app_.files.remove(name, baseDir);
        done();
    });
}

void Lib::checkDownload(Scope& scope, const std::string& url, std::function<void()> onDone,
                        pf::BaseDir baseDir) {
    const pf::RequestId id = checkDownload(url, scope.guard([onDone = std::move(onDone)] {
                                               if (onDone) onDone();
                                           }),
                                           baseDir);
    // A download still running when the scope ends is of no use to it any
    // more: it is cancelled, and its half-written file goes with it.
    if (id != 0) scope.onEnd([this, id] { app_.http.cancel(id); });
}

// ------------------------------------------------------------ pictures

pf::ObjectPtr Lib::createObject(const std::string& file, pf::BaseDir baseDir,
                                const std::optional<std::string>& pushedFile,
                                pf::BaseDir pushedBaseDir, double left, double top,
                                const pf::ObjectPtr& group,
                                const pf::TouchListener& touchListener,
                                std::function<void()> tapAction) {
    // The picture goes on the stage before the group is checked, so a refusal below has to remove
    // it again.
    pf::ObjectPtr picture = app_.display.createImage(nullptr, file, baseDir, left, top, true);
    // The stage is exempt from the parent test, as it is the root and has no parent of its own.
    const bool groupGone = !group || group->removed() ||
                           (group.get() != &app_.screen.stage() && !group->parent());
    if (groupGone || !group->insert(picture)) {
        app_.display.removeDisplayObject(picture);
        return nullptr;
    }

    // The pushed picture currently showing, if any.
    auto pushed = std::make_shared<pf::ObjectPtr>();
    // The touch listener, its timer and the tap listener share this one slot, so whichever acts
    // first removes the picture and the others find the slot empty.
    auto removePushed = [this, pushed] {
        if (*pushed) app_.display.removeDisplayObject(*pushed);
        pushed->reset();
    };

    // A caller's touch listener replaces the pressed look altogether; pushedFile then shows
    // nothing.
    if (touchListener) {
        picture->addEventListener("touch", touchListener);
    } else if (pushedFile) {
        std::weak_ptr<pf::DisplayObject> weakPicture = picture;
        // The group owns the picture and, through it, this listener, so a strong pointer would
        // keep the group alive in a cycle.
        std::weak_ptr<pf::DisplayObject> weakGroup = group;
        const std::string pushedName = *pushedFile;
        picture->addTouch([this, pushed, removePushed, weakPicture, weakGroup, pushedName,
                           pushedBaseDir](pf::TouchEvent& e) {
            if (e.phase == "began") {
                // Clears what an earlier press left, so at most one pushed picture shows.
                removePushed();
                auto pic = weakPicture.lock();
                auto grp = weakGroup.lock();
                if (!pic || !grp) return false;
                auto shown = app_.display.createImage(nullptr, pushedName, pushedBaseDir, 0, 0, true);
                // Uses the picture's present position rather than left and top, so the pushed
                // picture still covers it after a move.
                shown->x = pic->x;
                shown->y = pic->y;
                grp->insert(shown);
                *pushed = shown;
                std::weak_ptr<pf::DisplayObject> weakShown = shown;
                app_.runtime.performWithDelay(300, [this, pushed, weakShown](const pf::TimerEvent&) {
                    auto s = weakShown.lock();
                    // The timer removes only the picture it was started for. With presses at 0 and
                    // 200 ms, the first timer fires at 300, finds another picture in the slot and
                    // leaves it; the second removes that one at 500.
                    if (s && *pushed == s) {
                        app_.display.removeDisplayObject(s);
                        pushed->reset();
                    }
                });
            } else {
                removePushed();
            }
            return false;
        });
    }

    if (tapAction) {
        const bool hasPushed = pushedFile.has_value();
        picture->addTap([removePushed, hasPushed, tapAction](pf::TouchEvent&) {
            // Done before the action, which may tear down the screen.
            if (hasPushed) removePushed();
            tapAction();
            return false;
        });
    }
    return picture;
}

// ------------------------------------------------------------ loading overlay

void Lib::showModal() {
    // Calls do not nest: a second one adds nothing, and a single hideModal ends the overlay for
    // every caller.
    if (loadingModalGroup_) return;
    const double cx = app_.W / 2, cy = app_.H / 2;
    pf::ObjectPtr group = app_.screen.newGroup(nullptr);
    loadingModalGroup_ = group;

    // On a screen of 1000 by 800 the box starts at (325, 275), which centres it on (500, 400).
    auto box = app_.display.createRoundedRect(group, cx - 175, cy - 125, 350, 250, 5);
    box->setFillColor(0, 0, 0, 200);

    pf::Display::TextOptions label;
    label.text = "読み込み中...";
    label.font.face = pf::Font::Face::SystemBold;
    label.fontSize = 30;
    auto text = app_.screen.newText(group.get(), label);
    text->x = cx;
    text->y = cy + 80;

    // On that same screen the spinner starts at (450, 330) with size 100, so its centre is 20
    // above the middle and leaves room for the text below.
    spinner_ = app_.widgets.newSpinner(group.get(), cx - 50, cy - 20 - 50, 100);
    try {
        // A spinner that fails to start is logged, and the overlay still appears.
        spinner_->start();
    } catch (const std::exception& err) {
        app_.print("error", err.what());
    }

    // popIn comes after all children are in, since it scales the group about its centre.
    app_.transitions.to(group, DisplayHelpers::popIn(group, 0.2, 300));
}

void Lib::showModal(Scope& scope) {
    showModal();
    std::weak_ptr<pf::DisplayObject> shown = loadingModalGroup_;
    scope.onEnd([this, shown] {
        // Hides only the overlay this call saw. If that one has gone and another is showing, the
        // comparison fails and the newer one stays.
        auto group = shown.lock();
        if (group && group == loadingModalGroup_) hideModal();
    });
}

void Lib::hideModal() {
    // Without the fading_ test a second call would start another fade, and finishHide would run
    // twice.
    if (!loadingModalGroup_ || fading_) return;
    fading_ = true;
    pf::TweenOptions fade;
    fade.time = 200;
    fade.easing = pf::Easing::InBack;
    fade.alpha = 0;
    fade.onComplete = [this](const pf::ObjectPtr&) { finishHide(); };
    app_.transitions.to(loadingModalGroup_, fade);
}

void Lib::finishHide() {
    // The spinner goes first, while the group holding its view still exists. Only after the reset
    // below can showModal build a new overlay.
    app_.display.removeSpinner(spinner_);
    app_.display.removeDisplayObject(loadingModalGroup_);
    loadingModalGroup_.reset();
    fading_ = false;
}

// ------------------------------------------------------------ texts

std::optional<std::string> Lib::url_encode(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    std::string crlf;
    for (char c : *text) {
        // Line feeds become CR LF, as form encoding expects: "a b", a line feed and "c" come out
        // as "a+b%0D%0Ac".
        if (c == '\n') crlf += '\r';
        crlf += c;
    }
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (char c : crlf) {
        // Where char is signed, bytes from 128 up are negative and would index outside hex. Each
        // UTF-8 byte is escaped by itself, so "é" becomes "%C3%A9".
        const auto b = static_cast<unsigned char>(c);
        if (isAsciiAlnum(c)) {
            out += c;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 15];
        }
    }
    return out;
}

std::string Lib::changeSeconds(double seconds) {
    // A count that is no number (infinity, NaN) has no minutes or seconds.
    if (!std::isfinite(seconds)) return "0:00";
    // Modulo with the sign of the divisor, so a negative count still reads
    // M:SS; fmod is exact, so the result stays in [0, b) for any size.
    auto mod = [](double a, double b) {
        double r = std::fmod(a, b);
        if (r < 0) r += b;
        // Adding b to a tiny negative remainder can round to b itself: -1e-20 + 60 is exactly 60,
        // which must read as 0.
        return r >= b ? 0.0 : r;
    };
    // Minutes wrap at 60 and hours are dropped: 3725 seconds gives "2:05". A negative count wraps
    // backwards, so -5 gives "59:55".
    const auto minutes = static_cast<long long>(std::floor(mod(seconds / 60, 60)));
    const auto secs = static_cast<long long>(std::floor(mod(seconds, 60)));
    char buf[48];
    std::snprintf(buf, sizeof buf, "%lld:%s%lld", minutes, secs < 10 ? "0" : "", secs);
    return buf;
}

}  // namespace game
