// Building the multipart body of a typical signed server call.
#include <benchmark/benchmark.h>

#include "Module/qnetwork/MultipartFormData.h"
#include "platform/runtime.h"

namespace {

// Times the assembly of a multipart form from its fields into one string, once with short call
// parameters and once with a long text. The runtime outlives the loop and is not timed, while each
// pass builds a new form, so fields never pile up between passes.
void BM_BuildSignedCallBody(benchmark::State& state) {
    pf::Runtime runtime;
    for (auto _ : state) {
        game::MultipartFormData form(runtime);
        form.addField("token", "0f3a9c1e2b7d4e6f8a0b1c2d3e4f5a6b7c8d9e0f1a2b3c4d5e6f7a8b9c0d1e2f");
        form.addField("uid", "1024");
        form.addField("product_id", -1);
        form.addField("transaction_id", "9b2f4c6d8e0a1b3c5d7e9f0a2b4c6d8e0f1a3b5c");
        form.addField("deal_token", "Xy7Pq2Lm9Rt4Vw6Zb1Nc");
        std::string body = form.getBody();
        benchmark::DoNotOptimize(body);
    }
}
BENCHMARK(BM_BuildSignedCallBody);

void BM_BuildBodyWithLongText(benchmark::State& state) {
    pf::Runtime runtime;
    std::string text;
    // The text is 13 bytes times 200, so 2600 bytes, built before timing starts.
    for (int i = 0; i < 200; i++) text += "receipt line\n";
    for (auto _ : state) {
        game::MultipartFormData form(runtime);
        form.addField("receipt", text);
        form.addField("platform", "Android");
        std::string body = form.getBody();
        benchmark::DoNotOptimize(body);
    }
}
BENCHMARK(BM_BuildBodyWithLongText);

}  // namespace

BENCHMARK_MAIN();
