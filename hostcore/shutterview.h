#pragma once

// The shutter as a host can know it, for every front end alike (zorvictl's status and progress,
// the INDI driver's shutter switch, the Alpaca server's ShutterStatus). The driver hands a host
// an elevation only, 90 with the shutter known to be open and 0 for everything else, and its
// open and close completion tests; the shutter codes on the wire are the controller's to read.
// So "open" comes from the elevation or a finished open, "closed" only from a close the host
// followed to its end (or the plug-in's own close test), "opening" and "closing" from a
// movement the host itself started, "part-way" from one it stopped before its end, and
// everything else is "unknown": an elevation of 0 alone says no more than "not open".
enum class ShutterView {
    Open,
    Closed,
    Opening,
    Closing,
    PartWay,
    Unknown
};

// "open", "closed", "opening", "closing", "part-way", "unknown": the words for scripts.
const char* shutterWord(ShutterView view);
// For a person: as shutterWord, but "not open" for Unknown, which is all the host knows then.
const char* shutterText(ShutterView view);

inline bool shutterMoving(ShutterView view) { return view == ShutterView::Opening || view == ShutterView::Closing; }

// What a host has learnt of the shutter so far, kept up to date as it reads the elevation and
// follows the shutter's movements.
class ShutterKnowledge {
public:
    ShutterView view() const { return known; }

    // An elevation read as a value: 90 says open (or, during a close, not closed yet); 0
    // contradicts only "open".
    void sawElevation(double elevation);
    // A movement started: Opening or Closing.
    void started(ShutterView going) { known = going; }
    // The movement under way reached its end, as the plug-in's completion test says.
    void arrived();
    // The movement under way was stopped: part-way once the stop is confirmed, else unknown.
    void stopped(bool confirmed);
    // What the plug-in's own open and close tests say the shutter is (Open, Closed or Unknown).
    void told(ShutterView view) { known = view; }
    void forget() { known = ShutterView::Unknown; }

private:
    ShutterView known = ShutterView::Unknown;
};
