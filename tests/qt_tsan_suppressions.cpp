// ThreadSanitizer builds only: Qt is not built with the sanitizer, so the worker threads Qt
// starts for itself (painting, image scaling) show up only through the allocator and memory
// calls they make, and their hand-overs are invisible. Those reports begin and end inside
// Qt; the calls Qt makes are left out so that the reports about our own code stand out.
extern "C" const char* __tsan_default_suppressions()
{
    // A future's state, result and continuation are freed by whichever thread drops the last
    // reference; that count lives in Qt's library, where TSan cannot see it.
    return "race:QFutureInterface\n"
           "race:QFutureInterfaceBase::cleanContinuation\n"
           "called_from_lib:libQt6Core.so.6\n"
           "called_from_lib:libQt6Gui.so.6\n"
           "called_from_lib:libQt6Widgets.so.6\n";
}
