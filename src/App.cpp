#include "App.h"

#include <algorithm>

#include "platform/audio_backend.h"

namespace game {

namespace {

std::unique_ptr<pf::AudioBackend> orRecording(std::unique_ptr<pf::AudioBackend> backend) {
    if (backend) return backend;
    return std::make_unique<pf::RecordingAudioBackend>();
}

Switches debugSwitches(bool isDebug) {
    Switches s;
    s.isDebug = isDebug;
    return s;
}

}  // namespace

App::App(AppOptions options)
    : folders(options.folders),
      device(options.device),
      runtime(options.clock),
      transitions(runtime),
      screen(&media),
      scenes(runtime, screen, transitions),
      files(folders),
      http(runtime, folders),
      widgets(runtime, screen, transitions),
      audio(folders, device, orRecording(std::move(options.audioBackend))),
      systemUI(runtime, screen),
      // print takes isDebug once, when it is made; the switches are set
      // (isDebug first of all) before it.
      switches(debugSwitches(options.isDebug)),
      print(switches.isDebug, std::move(options.logSink)),
      lib(*this),
      display(*this),
      btn(*this),
      number(*this) {
    screen.folders = folders;
    screen.clockSource = [this] { return runtime.now(); };

    // Letterbox: the 640 units across fill the screen's width; a screen
    // taller than the content's proportion shows more than 1136 units.
    pf::Screen& s = screen.screen;
    s.pixelWidth = device.pixelWidth;
    s.pixelHeight = device.pixelHeight;
    if (device.pixelWidth > 0)
        s.actualHeight = std::max(s.contentHeight, s.contentWidth * device.pixelHeight / device.pixelWidth);

    W = s.contentWidth;
    H = s.actualHeight;
    SH = device.platformName == "Android" ? 45 : (s.actualHeight - s.contentHeight) / 2;

    if (!options.apiHost.empty()) settings.apiHost = options.apiHost;
    settings.device_id = device.platformName == "iPhone OS" ? device.vendorId : device.deviceId;
    settings.urlBase = "http://" + settings.apiHost + "/side/" + settings.project_name + "/";
}

App::~App() = default;

}  // namespace game
