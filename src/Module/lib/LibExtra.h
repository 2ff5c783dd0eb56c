// The helper library's further picture buttons, downloads, connectivity
// probe, download-with-error-panel and loading modals. Nothing in the game
// calls them (the live ones are Lib's createObject, checkDownload and
// showModal); they are kept complete for callers that would.
//
// Addresses: "http://..." is a picture on the web, cached in the temporary
// folder under its basename; "local://NAME" is NAME in the resource folder;
// anything else is a plain file name. Downloads go through the runtime loop
// like every request: nothing here blocks the event thread.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/display.h"
#include "platform/folders.h"
#include "platform/http.h"
#include "platform/runtime.h"

namespace game {

using json = nlohmann::json;

class App;

class LibExtra {
public:
    using TapAction = std::function<bool(pf::TouchEvent&)>;

    explicit LibExtra(App& app);
    ~LibExtra();
    LibExtra(const LibExtra&) = delete;
    LibExtra& operator=(const LibExtra&) = delete;

    // --- picture buttons ---
    // file (resource folder) at (left, top), in group when given. A touch
    // shows pushedFile with its top-left at (left, top) for 300 ms (any other
    // phase removes it at once). tapAction is the tap listener itself.
    void createButton(const std::string& file, const std::string& pushedFile, double left,
                      double top, const pf::ObjectPtr& group, TapAction tapAction);
    // A new group holding the picture with createObject's pushed flash and a
    // hidden tap area of tapWidth x tapHeight centred on it, which carries
    // the touch listener and the tap; inserted into group when given, its
    // reference point at its centre.
    pf::ObjectPtr createObject2(const std::string& file, pf::BaseDir baseDir,
                                const std::optional<std::string>& pushedFile,
                                pf::BaseDir pushedBaseDir, double left, double top, double tapWidth,
                                double tapHeight, const pf::ObjectPtr& group,
                                const pf::TouchListener& touchListener = nullptr,
                                std::function<void()> tapAction = {});
    // Both "http://" pictures fetched (getFileWithURL), then the picture at
    // (left, top) in group with a 300 ms pushed flash. Throws
    // std::invalid_argument without a group or for a normal address that is
    // not "http://".
    void createButton2(const std::string& address, const std::string& pushedAddress, double left,
                       double top, const pf::ObjectPtr& group, TapAction tapAction);
    // The picture at (left, top) in group (required: std::invalid_argument);
    // the pushed arguments have no effect.
    void createButton3(const std::string& file, pf::BaseDir baseDir, const std::string& pushedFile,
                       pf::BaseDir pushedBaseDir, double left, double top,
                       const pf::ObjectPtr& group, TapAction tapAction);
    // A createObject button from addresses, downloading what is missing; the
    // second form logs "library error" instead of "error" after a transport
    // error of the normal picture.
    void prePrepareResource(const std::string& address, const std::optional<std::string>& pushedAddress,
                            double left, double top, const pf::ObjectPtr& group,
                            std::function<void()> tapAction);
    void prePrepareResource2(const std::string& address, const std::optional<std::string>& pushedAddress,
                             double left, double top, const pf::ObjectPtr& group,
                             std::function<void()> tapAction);
    // Downloads both pictures at once (no cache check); the picture appears
    // when its download ends without a transport error; a touch shows the
    // pushed one for 500 ms. Group and pushed address are required.
    void downloadImage(const std::string& address, const std::optional<std::string>& pushedAddress,
                       double left, double top, const pf::ObjectPtr& group, TapAction tapAction);
    // Its address would come from a setting the game never makes: logged,
    // nothing fetched.
    void imageDownload();

    // --- downloads ---
    // "http://": fetches the address (GET) into the temporary folder under
    // its basename, replacing any file there whatever the status, and gives
    // that name; onDone(name) runs when the transfer has ended, with "" after
    // a transport error. Anything else: "" and nothing fetched.
    std::string getFileWithURL(const std::string& address,
                               std::function<void(const std::string&)> onDone = {});
    // The image cache in folder of baseDir, one download per address at a
    // time; a second call for a running address is made again 500 ms later.
    // A missing address throws AssertionError("ERROR : not found url!").
    void checkDownload2(const std::optional<std::string>& address, std::function<void()> onDone,
                        const std::string& folder = "", pf::BaseDir baseDir = pf::BaseDir::Documents,
                        const std::string& prefix = "");
    // A download to target; status 200 reaches listener, anything else shows
    // the error panel (dim layer, "connectError/Back.png", a reload button).
    void networkDownload(const std::string& address, const std::string& method,
                         pf::HttpListener listener, const std::string& target,
                         pf::BaseDir baseDir = pf::BaseDir::Temporary);
    const pf::ObjectPtr& errorPanel() const { return errorPanel_; }

    // --- connectivity probe ---
    // While is_network_connect is false: a GET to probeUrl and a repeating
    // tick timer; step runs once the network is judged usable (see .cpp).
    void probe(std::function<void()> step);
    // What checkDownload and the remote popup's transport do before each
    // use: the probe starts again from 100 ms and no ticks.
    void resetProbe();
    bool is_network_connect = false;
    std::string probeUrl;  // a public page; a setting
    double probeInterval() const { return interval_; }

    // --- switch and loading modals ---
    // Needs a frame-animation package the game never loads: logged only.
    void createSwitch();
    // A background (black at alpha 1, 180 with filter) of width x height at
    // (left, top) that swallows touches unless touchFocus is 1, and a
    // 352 x 253 rounded box at alpha 0.93 on it. Its label would come from a
    // translation table the game has none of, so it has none.
    void loadingModal(double left, double top, double width, double height, bool filter,
                      int touchFocus, const pf::ObjectPtr& group = nullptr);
    struct ModalOptions {
        std::optional<double> x, y, width, height;
        int touchFoucs = 0;
        bool filter = false;
        pf::ObjectPtr group;
    };
    // The same, centred at (x, y); by default the whole visible screen
    // (width W, height H, centred on it, also on screens taller than the
    // content).
    void loadingModal1(const ModalOptions& options);
    // Only a background centred at (x, y) (the visible screen's centre by
    // default), always swallowing touches, when width and height are given
    // (its pictures do not exist in the game).
    void loadingModal2(const ModalOptions& options);
    void removeLoadingModal();
    const pf::ObjectPtr& currentLoadingModal() const { return modal_; }

private:
    void flashPushed(const pf::ObjectPtr& picture, const pf::ObjectPtr& group,
                     const std::string& pushedFile, pf::BaseDir dir, double left, double top,
                     double holdMs, bool removeOnOtherPhases);
    void prepare(const std::string& address, const std::optional<std::string>& pushedAddress,
                 double left, double top, const pf::ObjectPtr& group,
                 std::function<void()> tapAction, const char* errorLine);
    void showErrorPanel();
    // The centre of the visible screen, in content coordinates.
    double visibleCentreY() const;
    void modalBackground(const pf::ObjectPtr& group, double left, double top, double width,
                         double height, double alpha, bool swallow);
    struct Waiting {
        std::function<void()> step;
        bool done = false;
    };
    void probeRound(const std::shared_ptr<Waiting>& waiting);
    void stopProbe();
    void proceed();

    App& app_;
    std::set<std::string> running_;  // checkDownload2 addresses being fetched
    pf::ObjectPtr modal_;
    pf::ObjectPtr errorPanel_;
    std::vector<pf::TimerId> probeTimers_;
    std::vector<pf::RequestId> probeRequests_;
    std::vector<std::shared_ptr<Waiting>> waiting_;  // callers of probe not yet gone on
    double interval_ = 100;
    int ticks_ = 0;
    // Ends with the library: late downloads and timers find it gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace game
