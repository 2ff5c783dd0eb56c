// Building the story's dialogue store: decoding the compiled-in texts of the
// ten stages and the tutorial lists (584 rows), as the home view's first load
// does once per run.
#include <benchmark/benchmark.h>

#include "Model/conversation_model.h"
#include "game_app.h"

namespace {

void BM_BuildStoryContent(benchmark::State& state) {
    testsupport::TestApp t;
    for (auto _ : state) {
        game::ConversationModel model(*t);
        model.load();
        benchmark::DoNotOptimize(model.stages().size());
    }
}
BENCHMARK(BM_BuildStoryContent)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
