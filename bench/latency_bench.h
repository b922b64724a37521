// The overlay open, command round trip and push-to-talk latency of the shell against bare
// WebKitGTK programs.
#pragma once

#include <vector>

namespace bench {

// Milliseconds per sample, the warm-up samples left out.
struct Latencies {
  std::vector<double> shell;
  std::vector<double> bare;
};

// Where the opens' time went, side by side (ms): page call -> the overlay page's load event,
// call -> the overlay's request at the server, that request -> the load event, the
// response's end -> the document's first script, and the UI process's CPU time (every thread)
// from the taking of the step that makes the call to the receipt of the load's report.
struct OpenSplit {
  Latencies total, to_request, request_to_load, response_to_script, ui_cpu;
};

struct LatencyFigures {
  Latencies overlay_open;  // page call -> the overlay page's load event (bare: a separate view)
  Latencies overlay_open_related;  // the same, the bare program's view related to its first
  Latencies overlay_open_plain;          // overlay_open on pages that are not cross-origin isolated
  // overlay_open_related on them, the bare program painting on the processor as the shell
  // does on a software GL; with the split.
  OpenSplit overlay_open_plain_related;
  Latencies ptt_press;     // key press -> "mdt-radio-ptt-start" / the bare page's keydown
  Latencies ptt_release;   // key release -> "mdt-radio-ptt-stop" / the bare page's keyup
  Latencies round_trip;    // a command through the bridge / a bare script message with reply
};

// Exits the process with a message when a side stops answering.
LatencyFigures measure_latencies(int overlay_opens, int presses, int round_trips);

// The UI process's resident memory (kB) after each open and close of the overlay, the
// warm-up cycles left out, and the anonymous part of it (what no library file or shared
// segment holds).
struct OverlayMemory {
  std::vector<double> shell;
  std::vector<double> bare;
  std::vector<double> shell_anon;
  std::vector<double> bare_anon;
};
OverlayMemory measure_overlay_memory(int cycles);

// The shell's open against the bare related view's on pages that are not cross-origin
// isolated, both painting on the processor: that part of measure_latencies alone.
OpenSplit measure_overlay_open(int opens);

// The shell's command round trip against the bare program's script message with reply: that
// part of measure_latencies alone.
Latencies measure_round_trip(int round_trips);

}  // namespace bench
