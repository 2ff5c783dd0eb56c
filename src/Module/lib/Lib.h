// The helper library: functions that modules everywhere call by name.
//
// - returnTrue, the listener that keeps a tap or touch from reaching what
//   lies beneath;
// - whole-file texts and folders in the documents folder (writeText,
//   readText, createDirectory, existsDirectory, deleteDocument);
// - the one loading overlay (showModal, hideModal);
// - the image cache (checkDownload): a picture given by an "http://" address
//   is downloaded once into the temporary folder, named by its basename;
// - createObject, a picture with a tap action and a pushed look;
// - url_encode and changeSeconds.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/display.h"
#include "platform/folders.h"
#include "platform/http.h"
#include "platform/widgets.h"

namespace game {

class App;
class Scope;

class Lib {
public:
    explicit Lib(App& app);

    // Always true: as a tap or touch listener it stops the event.
    static bool returnTrue() { return true; }
    // A listener handle that returns true, for addEventListener("tap"/"touch").
    static pf::TouchListener returnTrueListener();

    // --- documents files ---
    // Writes the whole file (atomically: the old content or the new, whole).
    // When it cannot be written, creates the folders named in path (each run
    // of ASCII letters and digits directly followed by "/", outermost first)
    // and tries once more; a second failure is silent. ownerOnly: a file
    // holding a secret, readable by its owner alone. True when written.
    bool writeText(const std::string& path, const std::string& text,
                   pf::BaseDir baseDir = pf::BaseDir::Documents, bool ownerOnly = false);
    // The whole content, or nullopt when the file cannot be read.
    std::optional<std::string> readText(const std::string& path,
                                        pf::BaseDir baseDir = pf::BaseDir::Documents);
    // Makes one folder; failures are silent. A missing name throws
    // AssertionError("Error!: dirName is nil value").
    void createDirectory(const std::optional<std::string>& name,
                         pf::BaseDir baseDir = pf::BaseDir::Documents);
    // True when name is a folder that can be entered. A missing name throws
    // AssertionError("Error!: dirName is nil value").
    bool existsDirectory(const std::optional<std::string>& name,
                         pf::BaseDir baseDir = pf::BaseDir::Documents);
    // Removes folder + "/" + name (or name) in the documents folder and logs
    // the outcome. A missing name throws AssertionError("Error!: docName is nil value").
    void deleteDocument(const std::optional<std::string>& name,
                        const std::optional<std::string>& folder = std::nullopt);

    // --- image cache ---
    // Makes sure the picture at url is in baseDir under basename(url), then
    // calls onDone (with no arguments):
    // - not "http://": onDone at once, nothing downloaded;
    // - a basename of "", "." or "..": nothing is cached or downloaded, and
    //   onDone is called at once as for a failed answer;
    // - the file is present: onDone at once, no request;
    // - otherwise a GET download into the file; on a transport error onDone
    //   is never called; on a status other than 200 the file is deleted,
    //   then onDone; on 200, onDone.
    // Returns the download's request (0 when none was started).
    pf::RequestId checkDownload(const std::string& url, std::function<void()> onDone = {},
                                pf::BaseDir baseDir = pf::BaseDir::Temporary);
    // The same for a screen: when scope ends, a download still running is
    // cancelled (nothing is cached) and onDone is not called any more.
    void checkDownload(Scope& scope, const std::string& url, std::function<void()> onDone,
                       pf::BaseDir baseDir = pf::BaseDir::Temporary);

    // --- pictures ---
    // The picture file (baseDir) with its top-left corner at (left, top) in
    // group; nullptr (and nothing on screen) when group is missing or has been
    // removed. With touchListener, that is its touch listener; otherwise, with
    // pushedFile, a touch flashes the pushed picture over it (removed after
    // 300 ms, or when the touch moves or ends). With tapAction, a tap removes
    // the pushed picture and calls it. Neither stops the event.
    pf::ObjectPtr createObject(const std::string& file, pf::BaseDir baseDir,
                               const std::optional<std::string>& pushedFile,
                               pf::BaseDir pushedBaseDir, double left, double top,
                               const pf::ObjectPtr& group,
                               const pf::TouchListener& touchListener = nullptr,
                               std::function<void()> tapAction = {});

    // --- loading overlay ---
    // Shows the one "読み込み中..." overlay with a spinner, popping in from
    // scale 0.2 over 300 ms. Nothing happens while an overlay exists, fading
    // included. The overlay takes no input.
    void showModal();
    // showModal for a screen that waits on work of its scope: when the scope
    // ends (its request cancelled, so no answer will come to hide it), the
    // overlay shown then is hidden, unless it has gone already.
    void showModal(Scope& scope);
    // Fades the overlay out over 200 ms, then removes it. Nothing happens
    // without an overlay, or while it is already fading.
    void hideModal();
    // The overlay's group (from showModal to the end of the fade) and spinner.
    const pf::ObjectPtr& loadingModalGroup() const { return loadingModalGroup_; }
    const std::shared_ptr<pf::Spinner>& spinner() const { return spinner_; }

    // --- texts ---
    // Line feeds become CR LF, every byte but ASCII letters, digits and space
    // becomes %XX (upper-case hex), then spaces become "+". nullopt for nullopt.
    static std::optional<std::string> url_encode(const std::optional<std::string>& text);
    // "M:SS" of a countdown: minutes modulo 60 (whole hours dropped), seconds
    // rounded down. Infinity and NaN give "0:00".
    static std::string changeSeconds(double seconds);

private:
    void finishHide();

    App& app_;
    pf::ObjectPtr loadingModalGroup_;
    std::shared_ptr<pf::Spinner> spinner_;
    bool fading_ = false;
};

}  // namespace game
