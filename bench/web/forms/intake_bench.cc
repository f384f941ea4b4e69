// The form intake: a 10 MB multipart upload (one file part and 20 text
// parts) split into fields, beside a plain memmem scan for the delimiters
// of the same body (the least any splitter has to read), and the
// url-encoded settings form of every named setting.
#include <benchmark/benchmark.h>
#include <string.h>

#include <map>
#include <string>

#include "config/settings.h"
#include "web/forms/multipart.h"
#include "web/server/form_fields.h"

namespace {

std::string const boundary = "----formboundary7MA4YWxkTrZu0gW";

std::string upload_body() {
  std::string body;
  for (int i = 0; i < 20; i++) {
    body += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"field" +
            std::to_string(i) + "\"\r\n\r\nvalue " + std::to_string(i) + "\r\n";
  }
  body += "--" + boundary +
          "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"moh.wav\"\r\n"
          "Content-Type: audio/wav\r\n\r\n";
  std::string file(10 * 1000 * 1000 - body.size(), '\0');
  for (size_t i = 0; i < file.size(); i++) file[i] = static_cast<char>((i * 7919) >> 3);
  body += file + "\r\n--" + boundary + "--\r\n";
  return body;
}

void multipart_split(benchmark::State& state) {
  std::string const text = upload_body();
  vantrel::str const body(text.data(), static_cast<int>(text.size()));
  vantrel::str const b(boundary.c_str());
  for (auto _ : state) {
    std::map<vantrel::str, vantrel::str> fields;
    benchmark::DoNotOptimize(vantrel::split_multipart(body, b, fields, 0));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * text.size());
}
BENCHMARK(multipart_split)->Unit(benchmark::kMillisecond);

void memmem_delimiters(benchmark::State& state) {
  std::string const body = upload_body();
  std::string const delimiter = "\r\n--" + boundary;
  for (auto _ : state) {
    int found = 0;
    char const* at = body.data();
    char const* const end = body.data() + body.size();
    while (void const* hit = memmem(at, static_cast<size_t>(end - at), delimiter.data(),
                                    delimiter.size())) {
      found++;
      at = static_cast<char const*>(hit) + delimiter.size();
    }
    benchmark::DoNotOptimize(found);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * body.size());
}
BENCHMARK(memmem_delimiters)->Unit(benchmark::kMillisecond);

void urlencoded_settings_form(benchmark::State& state) {
  std::string form = "save=Save";
  for (int i = 0; i < vantrel::setting_count; i++) {
    if (vantrel::setting_slots[i].name[0] == 0) continue;
    form += "&" + std::string(vantrel::setting_slots[i].name) + "=" +
            "value%20" + std::to_string(i) + "+x";
  }
  vantrel::str const text(form.c_str());
  for (auto _ : state) {
    std::map<vantrel::str, vantrel::str> fields;
    vantrel::parse_form_urlencoded(text, fields);
    benchmark::DoNotOptimize(fields.size());
  }
  state.counters["bytes"] = static_cast<double>(form.size());
}
BENCHMARK(urlencoded_settings_form)->Unit(benchmark::kMicrosecond);

}  // namespace
