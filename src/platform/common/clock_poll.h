// Telling a wait's poll of the millisecond clock from the other readings.
//
// The player waits for time to pass only by reading the clock over and over:
// a reading that follows another one with no other platform call in between
// is a wait's poll. A backend marks its other calls with NoteActivity and
// asks at each reading; one whose clock is real then yields the poll until
// the next millisecond instead of spinning.
#pragma once

namespace common {

class ClockPoll {
public:
    void NoteActivity() { lastCallWasClock_ = false; }
    // At a clock reading: true when the call before it was a reading too.
    bool Reading() {
        bool poll = lastCallWasClock_;
        lastCallWasClock_ = true;
        return poll;
    }

private:
    bool lastCallWasClock_ = false;
};

}  // namespace common
