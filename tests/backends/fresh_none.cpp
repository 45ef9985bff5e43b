// The capture and SDL backends keep nothing between the cases that a later
// case could trip over: every case opens a device of its own.
void FreshBackend() {}
