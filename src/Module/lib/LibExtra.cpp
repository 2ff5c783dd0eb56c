/*
 * Makes buttons whose pictures may have to be fetched first, downloads files, shows a connection
 * error panel, probes the network and puts up modal backgrounds. The button methods turn an
 * address into a file name in the temporary folder, see that the file is there and draw it, with a
 * pushed look from flashPushed or Lib::createObject. Callbacks of downloads and timers come later,
 * so they check a weak handle on alive_ before using the library, and groups are held weakly until
 * a picture is drawn. probe lists a waiting step, probeRound asks until the network counts as
 * usable, and proceed runs the waiting steps. Requests, timers, tick count and interval are shared
 * by all waits.
 */
#include "Module/lib/LibExtra.h"

#include <stdexcept>

#include "App.h"
#include "Module/AssertionError.h"
#include "Module/vxutil/vxutil.h"
#include "Module/display/DisplayHelpers.h"
#include "Module/lib/Lib.h"

namespace game {

namespace {

constexpr const char* kHttp = "http://";
constexpr const char* kLocal = "local://";

// The cache name of an address, or "" when it names no file of its own
// (the folder itself or its parent).
std::string cacheName(const std::string& address) {
    std::string name = vxutil::basename(address);
    // An empty basename passes through unchanged, so callers need a single test for empty to cover
    // all three refused names.
    return name == "." || name == ".." ? "" : name;
}

pf::HttpRequest get(const std::string& url, const std::string& method = "GET") {
    pf::HttpRequest r;
    r.url = url;
    r.method = method;
    return r;
}

}  // namespace

// probeRound reads probeUrl anew for each request, so a changed value counts from the next round
// on.
LibExtra::LibExtra(App& app) : probeUrl(app.settings.connectivityProbeUrl), app_(app) {}

LibExtra::~LibExtra() {
    *alive_ = false;
    // Callbacks test expired(), which turns true only when alive_ itself is destroyed after this
    // body. The probe's timers and requests are cancelled here while their lists still exist.
    stopProbe();
}

// ------------------------------------------------------------ picture buttons

void LibExtra::flashPushed(const pf::ObjectPtr& picture, const pf::ObjectPtr& group,
                           const std::string& pushedFile, pf::BaseDir dir, double left, double top,
                           double holdMs, bool removeOnOtherPhases) {
    // The touch listener and the hold timers share this handle, so a button has at most one pushed
    // picture on screen, whichever of them takes it away.
    auto shown = std::make_shared<pf::ObjectPtr>();
    auto removeShown = [this, shown] {
        if (*shown) app_.display.removeDisplayObject(*shown);
        shown->reset();
    };
    // The listener belongs to a picture inside the group; a strong handle here would make the two
    // keep each other alive.
    std::weak_ptr<pf::DisplayObject> weakGroup = group;
    picture->addTouch([=, this](pf::TouchEvent& e) {
        if (e.phase != "began") {
            // With removeOnOtherPhases a move or release takes the pushed picture away early.
            // Without it, the picture stays until the hold time ends or the next touch begins.
            if (removeOnOtherPhases) removeShown();
            return false;
        }
        // A new touch inside the hold time replaces the old pushed picture, so two never lie on
        // top of each other.
        removeShown();
        auto parent = weakGroup.lock();
        pf::ObjectPtr pic = app_.display.createImage(parent ? parent : nullptr, pushedFile, dir, left, top);
        *shown = pic;
        std::weak_ptr<pf::DisplayObject> weakPic = pic;
        std::weak_ptr<bool> alive = alive_;
        app_.runtime.performWithDelay(holdMs, [this, shown, weakPic, alive](const pf::TimerEvent&) {
            auto p = weakPic.lock();
            // A timer removes only the picture of its own touch. With a hold of 300 ms and touches
            // beginning at 0 and 200 ms, the timer firing at 300 finds another picture in shown
            // and leaves it, and the second timer removes that one at 500.
            if (alive.expired() || !p || *shown != p) return;
            app_.display.removeDisplayObject(p);
            shown->reset();
        });
        // The touch is not stopped, so other listeners, such as the button's tap, still get their
        // turn.
        return false;
    });
}

void LibExtra::createButton(const std::string& file, const std::string& pushedFile, double left,
                            double top, const pf::ObjectPtr& group, TapAction tapAction) {
    pf::ObjectPtr picture = app_.display.createImage(group, file, pf::BaseDir::Resource, left, top);
    flashPushed(picture, group, pushedFile, pf::BaseDir::Resource, left, top, 300, true);
    if (tapAction) picture->addTap(std::move(tapAction));
}

pf::ObjectPtr LibExtra::createObject2(const std::string& file, pf::BaseDir baseDir,
                                      const std::optional<std::string>& pushedFile,
                                      pf::BaseDir pushedBaseDir, double left, double top,
                                      double tapWidth, double tapHeight, const pf::ObjectPtr& group,
                                      const pf::TouchListener& touchListener,
                                      std::function<void()> tapAction) {
    // Picture, pushed flash and tap area all go into this one group, so the caller can move or
    // remove the whole button through the returned handle.
    pf::ObjectPtr holder = app_.screen.newGroup();
    // The picture with createObject's pushed flash, without its tap: the
    // tap area takes the taps.
    pf::ObjectPtr picture =
        app_.lib.createObject(file, baseDir, pushedFile, pushedBaseDir, left, top, holder);
    // createObject can return null, and the bounds read next need a picture.
    if (!picture) picture = app_.display.createImage(holder, file, baseDir, left, top);
    pf::Bounds b = picture->contentBounds();
    // The tap area shares the picture's centre, whatever its own size. A picture from x 100 to 180
    // has its centre at 140, so a tapWidth of 120 gives an area from 80 to 200.
    const double cx = (b.xMin + b.xMax) / 2, cy = (b.yMin + b.yMax) / 2;
    pf::ObjectPtr area =
        app_.display.createRect(holder, cx - tapWidth / 2, cy - tapHeight / 2, tapWidth, tapHeight);
    area->setFillColor(0, 0, 0);
    app_.display.setInvisible(area);
    if (touchListener) area->addEventListener("touch", touchListener);
    // The tap listener sits on a child of holder, so it holds the group weakly to avoid a cycle.
    std::weak_ptr<pf::DisplayObject> weakHolder = holder;
    // The loop walks a copy of the children, because removing one changes the group's own list.
    // Images other than the normal picture are taken to be the pushed flash, so another image put
    // into the holder would vanish at the first tap.
    area->addTap([this, tapAction, weakHolder, picture](pf::TouchEvent&) {
        // A pushed picture showing above the picture goes first.
        if (auto h = weakHolder.lock())
            for (const pf::ObjectPtr& child : std::vector<pf::ObjectPtr>(h->children()))
                if (child != picture && child->kind() == pf::Kind::Image) app_.display.removeDisplayObject(child);
        if (tapAction) tapAction();
        return false;
    });
    holder->setReferencePoint(pf::ReferencePoint::Center);
    if (group) group->insert(holder);
    return holder;
}

void LibExtra::createButton2(const std::string& address, const std::string& pushedAddress,
                             double left, double top, const pf::ObjectPtr& group,
                             TapAction tapAction) {
    if (!group) throw std::invalid_argument("createButton2: a group is required");
    // getFileWithURL would refuse such an address without calling back, and the button would
    // silently never appear.
    if (!vxutil::startsWith(address, kHttp))
        throw std::invalid_argument("createButton2: not an http:// picture: " + address);
    std::weak_ptr<pf::DisplayObject> weakGroup = group;
    std::weak_ptr<bool> alive = alive_;
    // getFileWithURL returns the pushed picture's name at once, while its transfer is still
    // running. Only the normal picture's transfer is waited for before the button is drawn.
    auto pushedName = std::make_shared<std::string>();
    *pushedName = getFileWithURL(pushedAddress);
    getFileWithURL(address, [=, this](const std::string& name) {
        auto g = weakGroup.lock();
        // The screen may have closed during the download. A removed group can still be held by
        // someone, so a successful lock alone does not show that it is on screen.
        if (alive.expired() || !g || g->removed()) return;
        app_.print(name, *pushedName);
        if (name.empty()) return;  // the picture never came
        pf::ObjectPtr picture = app_.display.createImage(g, name, pf::BaseDir::Temporary, left, top);
        flashPushed(picture, g, *pushedName, pf::BaseDir::Temporary, left, top, 300, true);
        if (tapAction) picture->addTap(tapAction);
    });
}

// The picture may come from any base folder and gets a tap but no pushed flash.
void LibExtra::createButton3(const std::string& file, pf::BaseDir baseDir, const std::string&,
                             pf::BaseDir, double left, double top, const pf::ObjectPtr& group,
                             TapAction tapAction) {
    if (!group) throw std::invalid_argument("createButton3: a group is required");
    pf::ObjectPtr picture = app_.display.createImage(group, file, baseDir, left, top);
    if (tapAction) picture->addTap(std::move(tapAction));
}

void LibExtra::prepare(const std::string& address, const std::optional<std::string>& pushedAddress,
                       double left, double top, const pf::ObjectPtr& group,
                       std::function<void()> tapAction, const char* errorLine) {
    std::weak_ptr<pf::DisplayObject> weakGroup = group;
    std::weak_ptr<bool> alive = alive_;
    // Step 2: the normal picture, once the pushed one is settled.
    auto normal = [=, this](std::optional<std::string> pushedFile, pf::BaseDir pushedDir) {
        auto make = [=, this](const std::string& file, pf::BaseDir dir) {
            auto g = weakGroup.lock();
            // This covers a group that was null from the start as well as one that went away
            // during a download.
            if (alive.expired() || !g) return;
            app_.lib.createObject(file, dir, pushedFile, pushedDir, left, top, g, nullptr, tapAction);
        };
        if (vxutil::startsWith(address, kLocal)) return make(address.substr(8), pf::BaseDir::Resource);
        if (!vxutil::startsWith(address, kHttp)) return;
        const std::string name = cacheName(address);
        if (name.empty()) return;
        // The cache goes by basename alone, so a file already stored under this name is drawn
        // without a request.
        if (app_.files.exists(name, pf::BaseDir::Temporary)) return make(name, pf::BaseDir::Temporary);
        app_.http.download(get(address), name, pf::BaseDir::Temporary, [=, this](const pf::HttpEvent& e) {
            if (alive.expired()) return;
            if (e.isError) return app_.print(errorLine);
            make(name, pf::BaseDir::Temporary);
        });
    };
    // Step 1: the pushed picture.
    if (!pushedAddress) return normal(std::nullopt, pf::BaseDir::Resource);
    if (vxutil::startsWith(*pushedAddress, kLocal))
        return normal(pushedAddress->substr(8), pf::BaseDir::Resource);
    if (!vxutil::startsWith(*pushedAddress, kHttp)) return;  // nothing is shown
    const std::string pushedName = cacheName(*pushedAddress);
    if (pushedName.empty()) return;
    if (app_.files.exists(pushedName, pf::BaseDir::Temporary))
        return normal(pushedName, pf::BaseDir::Temporary);
    app_.http.download(get(*pushedAddress), pushedName, pf::BaseDir::Temporary, [=, this](const pf::HttpEvent& e) {
        // A failed pushed picture ends the chain silently; errorLine is printed only for the
        // normal picture.
        if (alive.expired() || e.isError) return;
        app_.print("pushed download compleate!!!");
        normal(pushedName, pf::BaseDir::Temporary);
    });
}

// This and prePrepareResource2 differ only in the line logged when the normal picture's download
// fails.
void LibExtra::prePrepareResource(const std::string& address,
                                  const std::optional<std::string>& pushedAddress, double left,
                                  double top, const pf::ObjectPtr& group,
                                  std::function<void()> tapAction) {
    prepare(address, pushedAddress, left, top, group, std::move(tapAction), "error");
}

void LibExtra::prePrepareResource2(const std::string& address,
                                   const std::optional<std::string>& pushedAddress, double left,
                                   double top, const pf::ObjectPtr& group,
                                   std::function<void()> tapAction) {
    prepare(address, pushedAddress, left, top, group, std::move(tapAction), "library error");
}

void LibExtra::downloadImage(const std::string& address, const std::optional<std::string>& pushedAddress,
                             double left, double top, const pf::ObjectPtr& group,
                             TapAction tapAction) {
    if (!group) throw std::invalid_argument("downloadImage: a group is required");
    if (!pushedAddress) throw std::invalid_argument("downloadImage: a pushed address is required");
    const std::string name = cacheName(address), pushedName = cacheName(*pushedAddress);
    // Both names are checked before either transfer starts, so one refused address means that
    // neither picture is fetched.
    if (name.empty() || pushedName.empty()) return;
    std::weak_ptr<pf::DisplayObject> weakGroup = group;
    std::weak_ptr<bool> alive = alive_;
    // Both pictures are requested without looking in the cache. The answer for the pushed one is
    // ignored, and the button appears when the normal one arrives.
    app_.http.download(get(*pushedAddress), pushedName, pf::BaseDir::Temporary,
                       [](const pf::HttpEvent&) {});
    app_.http.download(get(address), name, pf::BaseDir::Temporary, [=, this](const pf::HttpEvent& e) {
        auto g = weakGroup.lock();
        if (alive.expired() || e.isError || !g || g->removed()) return;
        pf::ObjectPtr picture = app_.display.createImage(g, name, pf::BaseDir::Temporary, left, top);
        // Here the pushed picture stays for 500 ms even when the finger lifts earlier.
        flashPushed(picture, g, pushedName, pf::BaseDir::Temporary, left, top, 500, false);
        if (tapAction) picture->addTap(tapAction);
    });
}

void LibExtra::imageDownload() { app_.print("imageDownload: no picture address is set"); }

// ------------------------------------------------------------ downloads

std::string LibExtra::getFileWithURL(const std::string& address,
                                     std::function<void(const std::string&)> onDone) {
    // An empty result means that no transfer was started and onDone will not be called. Otherwise
    // the name comes back at once, before the file is complete, and onDone tells when the transfer
    // has ended.
    if (!vxutil::startsWith(address, kHttp)) return "";
    const std::string name = cacheName(address);
    if (name.empty()) return "";
    std::weak_ptr<bool> alive = alive_;
    app_.http.download(get(address), name, pf::BaseDir::Temporary,
                       [alive, name, onDone = std::move(onDone)](const pf::HttpEvent& e) {
                           if (alive.expired() || !onDone) return;
                           // A transfer that failed is done too: no name, no file.
                           onDone(e.isError ? std::string() : name);
                       });
    return name;
}

void LibExtra::checkDownload2(const std::optional<std::string>& address, std::function<void()> onDone,
                              const std::string& folder, pf::BaseDir baseDir,
                              const std::string& prefix) {
    if (!address) throw AssertionError("ERROR : not found url!");
    auto done = [onDone] {
        if (onDone) onDone();
    };
    // Where there is nothing to fetch, onDone runs before this method returns, so callers must be
    // ready for it at once.
    if (!vxutil::startsWith(*address, kHttp)) return done();
    const std::string name = cacheName(*address);
    if (name.empty()) return done();
    const std::string file = folder + "/" + name;
    if (app_.files.exists(file, baseDir)) return done();
    std::weak_ptr<bool> alive = alive_;
    // One address is downloaded once at a time; a second caller starts the whole check again every
    // 500 ms. If the first transfer takes 1200 ms, a caller arriving at its start looks again at
    // 500, 1000 and 1500 ms, and at 1500 finds the address free.
    if (running_.count(*address)) {
        // Asked again once the running download has had time to end.
        app_.runtime.performWithDelay(500, [=, this](const pf::TimerEvent&) {
            if (!alive.expired()) checkDownload2(address, onDone, folder, baseDir, prefix);
        });
        return;
    }
    running_.insert(*address);
    const std::string target = prefix + folder + "/" + name;
    const std::string url = *address;
    app_.http.download(get(url), target, baseDir, [=, this](const pf::HttpEvent& e) {
        if (alive.expired()) return;
        // The address is released before the error test. Otherwise a failed transfer would block
        // it for good and later callers would keep waiting.
        running_.erase(url);
        if (e.isError) return;
        // The body of an answer other than 200 has been stored as if it were the file, so it is
        // deleted. onDone still runs then, but after a transport error it does not.
        if (e.status != 200) app_.files.remove(target, baseDir);
        done();
    });
}

void LibExtra::networkDownload(const std::string& address, const std::string& method,
                               pf::HttpListener listener, const std::string& target,
                               pf::BaseDir baseDir) {
    std::weak_ptr<bool> alive = alive_;
    app_.http.download(get(address, method), target, baseDir,
                       [this, alive, listener](const pf::HttpEvent& e) {
                           if (alive.expired()) return;
                           // The listener hears only of status 200; every other outcome brings up
                           // the error panel instead.
                           if (e.status == 200) {
                               if (listener) listener(e);
                               return;
                           }
                           showErrorPanel();
                       });
}

void LibExtra::showErrorPanel() {
    // The earlier panel goes first, so repeated failures do not stack panels.
    app_.display.removeDisplayObject(errorPanel_);
    pf::ObjectPtr panel = app_.screen.newGroup();
    errorPanel_ = panel;
    // The whole visible screen: on a screen taller than the content it
    // reaches above y 0 and below the content's bottom.
    const double top = app_.screen.screen.visibleTop();
    pf::ObjectPtr dim = app_.display.createRect(panel, 0, top, app_.W, app_.H);
    dim->setFillColor(0, 0, 0, 220);
    // Returning true stops taps and touches at the dimmed area, so the screen beneath gets none.
    // The reload button joins the panel later and lies above it.
    dim->addTap([](pf::TouchEvent&) { return true; });
    dim->addTouch([](pf::TouchEvent&) { return true; });
    pf::ObjectPtr back = app_.display.createImage(panel, "connectError/Back.png", pf::BaseDir::Resource, 0, 0);
    back->x = app_.W / 2;
    back->y = top + app_.H / 2;
    // The button's action is kept inside the panel, so a strong handle would keep the panel alive.
    std::weak_ptr<pf::DisplayObject> weakPanel = panel;
    app_.lib.createObject("connectError/ReloadBtn.png", pf::BaseDir::Resource,
                          "connectError/ReloadBtnPushed.png", pf::BaseDir::Resource, 200, 570, panel,
                          nullptr, [this, weakPanel] {
                              auto p = weakPanel.lock();
                              if (!p) return;
                              pf::TweenOptions fade;
                              fade.time = 170;
                              fade.alpha = 0;
                              app_.transitions.to(p, fade);
                              std::weak_ptr<bool> alive = alive_;
                              // The delay equals the fade time, so the panel is removed when it
                              // has become transparent.
                              app_.runtime.performWithDelay(170, [this, alive, weakPanel](const pf::TimerEvent&) {
                                  if (alive.expired()) return;
                                  auto gone = weakPanel.lock();
                                  app_.display.removeDisplayObject(gone);
                                  // A new panel may have been put up during the 170 ms. The
                                  // comparison keeps its handle from being dropped by the old
                                  // panel's timer.
                                  if (errorPanel_ == gone) errorPanel_.reset();
                                  // The request to make again is the caller's; the
                                  // library has no operation for it.
                                  app_.print("networkDownload: nothing to reload");
                              });
                          });
}

// ------------------------------------------------------------ connectivity probe

void LibExtra::resetProbe() {
    // Restores the starting pace for rounds to come. Timers already running keep the interval they
    // were made with, and is_network_connect is left alone.
    interval_ = 100;
    ticks_ = 0;
}

void LibExtra::stopProbe() {
    // The timer list keeps its entries after the cancelling; probeRound reads its size as the
    // number of rounds begun.
    for (pf::TimerId t : probeTimers_) app_.runtime.cancel(t);
    for (pf::RequestId r : probeRequests_) app_.http.cancel(r);
    probeRequests_.clear();
}

void LibExtra::probe(std::function<void()> step) {
    // One wait, however many answers and ticks end up running its step.
    auto waiting = std::make_shared<Waiting>(Waiting{std::move(step), false});
    // The wait must be listed before its first round: when the network is already known to be
    // usable, that round goes straight to proceed, which runs only listed waits.
    waiting_.push_back(waiting);
    probeRound(waiting);
}

void LibExtra::proceed() {
    // Every caller waiting on the probe goes on, each once: the probe's
    // requests and timers are shared, so one caller's answer ends them all.
    std::vector<std::shared_ptr<Waiting>> waiting = std::move(waiting_);
    // The list is emptied before any step runs, because a step may call probe again and add to
    // waiting_. The loop below walks its own list and is not disturbed.
    waiting_.clear();
    stopProbe();
    std::weak_ptr<bool> alive = alive_;
    for (const std::shared_ptr<Waiting>& w : waiting) {
        // A step may destroy the library, so this is checked before each further step.
        if (alive.expired()) return;
        if (w->done) continue;
        // Marked before the call, so that a late answer or tick, or a probe made inside the step,
        // cannot run the same step twice.
        w->done = true;
        if (w->step) w->step();
    }
}

// One round is a request plus a repeating timer. The request's answer decides quickly; the timer
// moves things on when no answer comes. Both end in again, which either starts another round or
// hands over to proceed.
void LibExtra::probeRound(const std::shared_ptr<Waiting>& waiting) {
    std::weak_ptr<bool> alive = alive_;
    // The waiting step: the caller's work once the network is usable, the
    // probe again while it is not.
    auto again = [this, alive, waiting] {
        if (alive.expired() || waiting->done) return;
        if (!is_network_connect) return probeRound(waiting);
        proceed();
    };
    auto usable = [this, again] {
        is_network_connect = true;
        again();
    };
    // When the network is already known to be usable, no request is made and the step runs before
    // probe returns.
    if (is_network_connect) return again();

    probeRequests_.push_back(app_.http.request(get(probeUrl), [=, this](const pf::HttpEvent& e) {
        if (alive.expired() || waiting->done) return;
        if (e.status == 200) return usable();
        if (e.status < 0) {
            // Retries are bounded so that the caller's work goes on in the end even without a good
            // answer. A negative status is retried after 50 ms until 60 timers have been listed,
            // any other status except 200 after 500 ms until 10 have.
            if (probeTimers_.size() >= 60) return usable();
            app_.runtime.performWithDelay(50, [again](const pf::TimerEvent&) { again(); });
        } else {
            if (probeTimers_.size() >= 10) return usable();
            app_.runtime.performWithDelay(500, [again](const pf::TimerEvent&) { again(); });
        }
    }));
    // The count of 0 at the end makes the timer repeat until it is cancelled through t.source.
    probeTimers_.push_back(app_.runtime.performWithDelay(
        interval_,
        [=, this](const pf::TimerEvent& t) {
            if (alive.expired()) return;
            if (is_network_connect || waiting->done) {
                app_.runtime.cancel(t.source);
                // Found usable elsewhere: the waiting step goes on.
                if (!waiting->done) again();
                return;
            }
            ticks_++;
            // Each tick gives up on the newest request, so with one timer running an answer has
            // about one interval to arrive: 100 ms at first, 500 ms in the last stage.
            if (!probeRequests_.empty()) app_.http.cancel(probeRequests_.back());
            // The 21st tick ends a stage and slows the next by 100 ms. With one caller, a fresh
            // start and no answers, the stages run 21 ticks each at 100, 200, 300, 400 and 500 ms,
            // 31.5 seconds in all. Then interval_ reaches 600 and the network is taken as usable.
            if (ticks_ > 20) {
                app_.runtime.cancel(t.source);
                ticks_ = 0;
                for (pf::RequestId r : probeRequests_) app_.http.cancel(r);
                probeRequests_.clear();
                interval_ += 100;
                if (interval_ > 500) is_network_connect = true;
                again();
            }
        },
        0));
}

// ------------------------------------------------------------ switch and modals

void LibExtra::createSwitch() { app_.print("createSwitch: no frame-animation package is loaded"); }

void LibExtra::modalBackground(const pf::ObjectPtr& group, double left, double top, double width,
                               double height, double alpha, bool swallow) {
    pf::ObjectPtr bg = app_.display.createRect(group, left, top, width, height);
    bg->setFillColor(0, 0, 0, alpha);
    // Without swallow the rectangle has no listeners of its own, so input is not stopped here.
    if (swallow) {
        bg->addTap([](pf::TouchEvent&) { return true; });
        bg->addTouch([](pf::TouchEvent&) { return true; });
    }
}

void LibExtra::loadingModal(double left, double top, double width, double height, bool filter,
                            int touchFocus, const pf::ObjectPtr& group) {
    // Only one modal exists at a time, shared by all the loading modal methods; a new one replaces
    // the old.
    removeLoadingModal();
    modal_ = app_.screen.newGroup();
    if (group) group->insert(modal_);
    // filter chooses a fill alpha of 180 instead of 1. A touchFocus of 1 lets input through, and
    // every other value blocks it.
    modalBackground(modal_, left, top, width, height, filter ? 180 : 1, touchFocus != 1);
    // Half of 352 by 253 is subtracted to centre the box. With left 0 and width 640 it runs from x
    // 144 to 496.
    pf::ObjectPtr box = app_.display.createRoundedRect(modal_, left + width / 2 - 176,
                                                       top + height / 2 - 126.5, 352, 253, 4);
    box->alpha = 0.93;
}

double LibExtra::visibleCentreY() const {
    // The visible top can lie above y 0, so half the height alone would miss the middle: a top of
    // -100 and a height of 1200 give 500.
    return app_.screen.screen.visibleTop() + app_.H / 2;
}

void LibExtra::loadingModal1(const ModalOptions& o) {
    const double w = o.width.value_or(app_.W), h = o.height.value_or(app_.H);
    const double x = o.x.value_or(app_.W / 2), y = o.y.value_or(visibleCentreY());
    // The options give a centre, while loadingModal wants the top-left corner. With a screen width
    // of 640, a width of 400 and no x, the centre is 320 and the left edge 120.
    loadingModal(x - w / 2, y - h / 2, w, h, o.filter, o.touchFoucs, o.group);
}

void LibExtra::loadingModal2(const ModalOptions& o) {
    removeLoadingModal();
    modal_ = app_.screen.newGroup();
    if (o.group) o.group->insert(modal_);
    // The background needs both sizes. With either one missing the modal is an empty group that
    // blocks nothing; with both, it always swallows input and has no box.
    if (o.width && o.height) {
        const double x = o.x.value_or(app_.W / 2), y = o.y.value_or(visibleCentreY());
        modalBackground(modal_, x - *o.width / 2, y - *o.height / 2, *o.width, *o.height, 1, true);
    }
}

void LibExtra::removeLoadingModal() {
    if (modal_) app_.display.removeDisplayObject(modal_);
    // Dropping the handle makes a second call do nothing.
    modal_.reset();
}

}  // namespace game
