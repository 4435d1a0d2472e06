#pragma once

// How zorvictl prints its data: for a person (text), as key=value lines the way INDI's
// command-line tools print properties (kv), or one JSON object per line (json).
enum class OutputFormat {
    Text,
    Kv,
    Json,
};
