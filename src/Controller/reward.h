// The watch-a-video prompt: a system alert offering a rewarded video, and
// the actions run when the ad mediation reports its outcome.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "Module/object/EventEmitter.h"
#include "platform/runtime.h"

namespace game {

class App;

struct RewardOptions {
    std::optional<std::string> message;      // alert title: "ポップアップタイトル"
    std::optional<std::string> sub_message;  // alert text: "動画を見ますか？"
    std::optional<std::string> get_message;  // first button: "動画を見る"
    std::function<void()> endAction;         // after a "reward" (default: nothing)
    std::function<void()> cancelAction;      // after a "cancel" (default: nothing)
};

class Reward : public EventEmitter {
public:
    // The ad listener leaves ads this long after it has acted.
    static constexpr double kLeaveAfterMs = 2000;

    explicit Reward(App& app);
    ~Reward() override;

    // Keeps the options (with their defaults) as the current ones, listens
    // to ads and asks with a system alert whether to watch a video; the
    // first button shows "rewardedVideo", "戻る" does nothing.
    void watchMovie(const RewardOptions& options);

    // The current options, defaults filled in.
    const RewardOptions& options() const { return options_; }
    const Listener& adListener() const { return adListener_; }

private:
    void onAdEvent(const json& event);
    void leaveLater();

    App& app_;
    RewardOptions options_;
    Listener adListener_;
    pf::TimerId leaveTimer_ = 0;
};

}  // namespace game
