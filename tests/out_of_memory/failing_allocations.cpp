// Runs scripts with memory that runs out.  The allocations counted are every
// operator new and the malloc, calloc and realloc calls of the program's own
// code (the lexer's memory and the token values, through
// plat::allocate_or_null; the C library's calls inside itself are not
// counted).  For each script every allocation from the n-th on fails, for n
// at the first allocation of each place in the code that allocates (a place
// met in an earlier script is not tried again) and at a few points spread
// over the run; then the n-th fails alone.  Each run must end as the program
// ends when memory runs out: exit code 1, on standard output what a run with
// memory prints up to that point and then the error banner and one of the
// messages of memory that cannot be had; or, when the lexer's input buffer is
// what cannot be had, the lexer's own message on standard error and exit
// code 2.  No signal, and every file as it was before the run or as a run
// with memory leaves it (the sweep's summary file: its first lines), with no
// temporary left.  A run that gets over the failure must end as a run with
// memory does, and so must every run whose one failing allocation was tried
// again after the program gave memory back.  Between them the runs must reach
// every one of the messages, "Out of memory" also from a failing malloc, and
// the sweep must get over a failure by what it gives back.  Under the address
// checker every run must also free all it allocated.
//
// usage: failing_allocations DB_DESCRIPTION SCRIPT_FOLDER
//
// The program runs in a child process forked for each run, so that every run
// starts from the state of the driver, which never runs it itself.  The
// driver is linked with malloc, calloc and realloc wrapped (--wrap), which
// reaches the calls of the code linked into it and no others.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <new>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/entry.h"
#include "tests/support/testdb.h"

// ---- The allocator: operator new in every form, on malloc and free, and the
// program's malloc, calloc and realloc, counting their calls while a run
// counts them and failing them from a chosen call on.

extern "C" {
void* __real_malloc(size_t n);
void* __real_calloc(size_t count, size_t n);
void* __real_realloc(void* block, size_t n);
}

namespace {

struct Failure {
    uint64_t at = 0;    // the first call that fails; 0 for none
    bool only = false;  // only that call fails
};

bool counting = false;
uint64_t calls = 0;
Failure failure;

// What the run met: the kind of the first call that failed ('n' operator new,
// 'm' the malloc family, '-' none) and its size, and, when that call is an
// operator new that fails alone, whether the new handler gave memory back
// (it returns only then) so that the call was tried again.
char failed_kind = '-';
size_t failed_size = 0;
bool retried_after_give_back = false;

// The first call of each place that allocates, by the address it returns to.
constexpr size_t PLACE_SLOTS = size_t{1} << 15;
struct Place {
    uintptr_t address = 0;
    uint64_t first = 0;
};
Place places[PLACE_SLOTS];

void note_place(uintptr_t a) {
    for (size_t k = (a >> 2) % PLACE_SLOTS, probes = 0; probes < PLACE_SLOTS; k = (k + 1) % PLACE_SLOTS, ++probes) {
        if (places[k].address == a) return;
        if (places[k].address == 0) {
            places[k] = {a, calls};
            return;
        }
    }
}

// Counts a call of n bytes from the place; whether it fails.
bool count_call(uintptr_t place, char kind, size_t n) {
    if (!counting) return false;
    ++calls;
    note_place(place);
    if (failure.at == 0) return false;
    const bool fails = failure.only ? calls == failure.at : calls >= failure.at;
    if (calls == failure.at) {
        failed_kind = kind;
        failed_size = n;
    }
    return fails;
}

void* allocate(size_t n, size_t align, void* caller) {
    for (;;) {
        const bool alone = counting && failure.only && calls + 1 == failure.at;
        void* p = nullptr;
        if (!count_call(reinterpret_cast<uintptr_t>(caller), 'n', n))
            p = align ? std::aligned_alloc(align, (n + align - 1) / align * align) : __real_malloc(n ? n : 1);
        if (p) return p;
        // As operator new does: the new handler may give memory back.
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
        if (alone) retried_after_give_back = true;
    }
}

// The program calls the malloc family from two places only (the retrying
// calls of plat::allocate_or_null and reallocate_or_null), so its calls are
// told apart by their size too: the lexer's buffer stack, input buffer and
// its state, the states kept for REJECT, comparison cells and token texts of
// each length.  The top bit keeps them apart from the places of operator new.
uintptr_t malloc_place(void* caller, size_t n) {
    return (reinterpret_cast<uintptr_t>(caller) ^ (static_cast<uintptr_t>(n) << 47)) | (uintptr_t{1} << 63);
}

}  // namespace

extern "C" {
void* __wrap_malloc(size_t n) {
    if (count_call(malloc_place(__builtin_return_address(0), n), 'm', n)) return nullptr;
    return __real_malloc(n);
}
void* __wrap_calloc(size_t count, size_t n) {
    if (count_call(malloc_place(__builtin_return_address(0), count * n), 'm', count * n)) return nullptr;
    return __real_calloc(count, n);
}
void* __wrap_realloc(void* block, size_t n) {
    if (count_call(malloc_place(__builtin_return_address(0), n), 'm', n)) return nullptr;
    return __real_realloc(block, n);
}
}

void* operator new(size_t n) { return allocate(n, 0, __builtin_return_address(0)); }
void* operator new[](size_t n) { return allocate(n, 0, __builtin_return_address(0)); }
void* operator new(size_t n, std::align_val_t a) {
    return allocate(n, static_cast<size_t>(a), __builtin_return_address(0));
}
void* operator new[](size_t n, std::align_val_t a) {
    return allocate(n, static_cast<size_t>(a), __builtin_return_address(0));
}
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    try {
        return allocate(n, 0, __builtin_return_address(0));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
    try {
        return allocate(n, 0, __builtin_return_address(0));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new(size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    try {
        return allocate(n, static_cast<size_t>(a), __builtin_return_address(0));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    try {
        return allocate(n, static_cast<size_t>(a), __builtin_return_address(0));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

// ---- The driver.

namespace {

namespace fs = std::filesystem;

const std::string BANNER = "\n***********************\n";
const char* const OUT_OF_MEMORY_MESSAGES[] = {"Out of memory\n", "Out of memory in trade()\n",
                                              "Out of memory in trade().\n"};
// The lexer's own message, on standard error, when its input buffer cannot be
// had; the program then ends with exit code 2.
const std::string INPUT_BUFFER_MESSAGE = "out of dynamic memory in yy_create_buffer()\n";

// The scripts: those of the script folder, and a block of many settings lines,
// which the parser holds on its stack until the block ends.  Between them the
// runs must reach every message.
struct Script {
    const char* name;
    // A sweep whose combinations read what the first of them keeps (the
    // family's indicators, a rank table): an allocation failing alone there
    // may have the program give memory back and try again, and at least one
    // such run must end as a run with memory.  Its allocations also fail
    // alone at the points of GIVE_BACK_RUNS, under the address checker too.
    bool gives_back;
    // The combinations of a sweep that reads what earlier ones kept: every
    // allocation of two of them after the first half of the run fails alone
    // in turn, so that memory is given back at each point of a run that
    // reads what is kept (0: no such runs).
    int combinations = 0;
};
const Script SCRIPTS[] = {{"expression.ost", false},
                          {"family.ost", false},
                          {"blocks.ost", false},
                          {"long_block.ost", false},
                          {"sweep.ost", true},
                          {"study.ost", true, 40}};

// Runs beyond those at the first allocation of each place, spread over a
// script's run.
constexpr uint64_t SPREAD_RUNS = 10;
// The runs of a script that gives back, spread over the second half of its
// run (in the sweep, the combinations after the first), with the allocation
// failing alone: denser, so that some of them fall where there is memory to
// give back (in the sweep, runs of some ten allocations in each of those
// combinations, before the run takes what the cache kept).
constexpr uint64_t GIVE_BACK_RUNS = 40;

// Every allocation from the chosen one on failing, and the chosen one alone.
// The address checker's runs, slow as they are, check the second only in a
// script that gives back: they are there for what the runs leave unfreed.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool ALONE_AT_EVERY_PLACE = false;
#else
constexpr bool ALONE_AT_EVERY_PLACE = true;
#endif

// The files of the drive: path under the drive, content.
using Files = std::map<std::string, std::string>;

// The size and modification time of each file as it was before the runs, or
// as the driver last put it back.
std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> stamps;

// The drive's files, each read only when its size or time is not as stamped.
Files snapshot(const fs::path& drive, const Files* before = nullptr) {
    Files files;
    for (const auto& e : fs::recursive_directory_iterator(drive)) {
        if (!e.is_regular_file()) continue;
        const std::string path = fs::relative(e.path(), drive).string();
        const auto stamp = std::make_pair(e.file_size(), e.last_write_time());
        if (!before) stamps[path] = stamp;
        auto known = before ? before->find(path) : Files::const_iterator();
        auto stamped = stamps.find(path);
        if (before && known != before->end() && stamped != stamps.end() && stamped->second == stamp)
            files[path] = known->second;
        else
            files[path] = testdb::read_file(e.path().string());
    }
    return files;
}

// Puts the drive back as it was before the runs.
void restore(const fs::path& drive, const Files& before, const Files& now) {
    for (const auto& [path, content] : now) {
        auto kept = before.find(path);
        if (kept == before.end())
            fs::remove(drive / path);
        else if (kept->second != content)
            testdb::write_file((drive / path).string(), kept->second);
        else
            continue;
        if (kept != before.end()) stamps[path] = {fs::file_size(drive / path), fs::last_write_time(drive / path)};
    }
    for (const auto& [path, content] : before) {
        if (now.count(path)) continue;
        testdb::write_file((drive / path).string(), content);
        stamps[path] = {fs::file_size(drive / path), fs::last_write_time(drive / path)};
    }
}

struct Outcome {
    bool exited = false;
    int code = 0;
    int signal = 0;
    std::string out, err;
    uint64_t calls = 0;
    char failed_kind = '-';        // of the first call that failed
    size_t failed_size = 0;        // its bytes
    bool retried = false;          // the operator new that failed alone was tried again after a give-back
    std::map<uintptr_t, uint64_t> first_calls;  // of every place, by its address
};

// Runs the script in a child with the failure given.
Outcome run(const fs::path& work, const std::string& script, Failure fail) {
    const fs::path out_path = work / ".run.out", err_path = work / ".run.err";
    int report[2];
    if (::pipe(report) != 0) std::abort();
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(report[0]);
        int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        ::dup2(err, 2);
        if (::chdir(work.c_str()) != 0) ::_exit(99);
        char arg0[] = "ostrel";
        std::vector<char> arg1(script.begin(), script.end());
        arg1.push_back('\0');
        char* argv[] = {arg0, arg1.data(), nullptr};
        failure = fail;
        calls = 0;
        counting = true;
        int code = ostrel_main(2, argv);
        counting = false;
        // The count and what the run met; the first call of every place for
        // the run with memory.
        std::string text = std::to_string(calls) + " " + failed_kind + " " + std::to_string(failed_size) + " " +
                           (retried_after_give_back ? "1" : "0") + "\n";
        if (fail.at == 0)
            for (const Place& p : places)
                if (p.address) text += std::to_string(p.address) + " " + std::to_string(p.first) + "\n";
        if (::write(report[1], text.data(), text.size()) != static_cast<ssize_t>(text.size())) ::_exit(98);
        ::close(report[1]);
        std::exit(code);
    }
    ::close(report[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = ::read(report[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    ::close(report[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    Outcome o;
    o.exited = WIFEXITED(status);
    o.code = o.exited ? WEXITSTATUS(status) : 0;
    o.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    o.out = testdb::read_file(out_path.string());
    o.err = testdb::read_file(err_path.string());
    fs::remove(out_path);
    fs::remove(err_path);
    std::istringstream lines(text);
    uint64_t n, address;
    int retried = 0;
    if (lines >> n >> o.failed_kind >> o.failed_size >> retried) o.calls = n;
    o.retried = retried != 0;
    while (lines >> address >> n) o.first_calls[static_cast<uintptr_t>(address)] = n;
    return o;
}

// What is wrong with a run that met the failure, or empty.
std::string judge(const Outcome& o, const Outcome& ref, const Files& before, const Files& after_ref, const Files& now,
                  std::string& message) {
    message.clear();
    if (!o.exited) return "ended by signal " + std::to_string(o.signal);
    std::string why;
    for (const auto& [path, content] : now) {
        auto b = before.find(path);
        auto r = after_ref.find(path);
        bool as_before = b != before.end() && b->second == content;
        bool as_written = r != after_ref.end() && r->second == content;
        // The summary of a sweep keeps every line finished so far.
        bool summary_part = r != after_ref.end() && path.size() > 4 && path.substr(path.size() - 4) == ".sum" &&
                            r->second.compare(0, content.size(), content) == 0;
        if (!as_before && !as_written && !summary_part) why += " file " + path + " is neither as before nor whole;";
    }
    for (const auto& [path, content] : before)
        if (!now.count(path)) why += " file " + path + " is gone;";
    if (!why.empty()) return why;
    if (o.code == 2 && o.err == ref.err + INPUT_BUFFER_MESSAGE && !o.retried) {
        if (ref.out.compare(0, o.out.size(), o.out) != 0)
            return "the output before the lexer's message is not what a run with memory prints";
        message = INPUT_BUFFER_MESSAGE;
        return "";
    }
    if (o.err != ref.err) return "standard error: " + o.err;
    if (o.code == ref.code && o.out == ref.out) return "";  // got over it
    if (o.retried) return "tried again after memory was given back, the run did not end as a run with memory";
    if (o.code != 1) return "exit code " + std::to_string(o.code);
    for (const char* m : OUT_OF_MEMORY_MESSAGES) {
        const std::string tail = BANNER + m;
        if (o.out.size() < tail.size() || o.out.compare(o.out.size() - tail.size(), tail.size(), tail) != 0) continue;
        const std::string before_tail = o.out.substr(0, o.out.size() - tail.size());
        if (ref.out.compare(0, before_tail.size(), before_tail) != 0)
            return "the output before the message is not what a run with memory prints";
        message = m;
        return "";
    }
    return "no message of memory that cannot be had at the end of the output";
}

std::string long_block() {
    std::string text = "; One block of many settings lines: the parser's stack grows.\n[T76]\n";
    for (int k = 0; k < 300; ++k) text += "HistoryDays = 0\n";
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: failing_allocations DB_DESCRIPTION SCRIPT_FOLDER\n");
        return 2;
    }
    const fs::path drive = fs::temp_directory_path() / ("ostrel-failing-allocations-" + std::to_string(::getpid()));
    const fs::path work = drive / "work";
    fs::remove_all(drive);
    fs::create_directories(work);
    testdb::build_from_description(argv[1], drive.string());
    for (const Script& script : SCRIPTS) {
        const fs::path source = fs::path(argv[2]) / script.name;
        testdb::write_file((work / script.name).string(),
                           fs::exists(source) ? testdb::read_file(source.string()) : long_block());
    }
    ::setenv("OSTREL_DRIVE", drive.c_str(), 1);
    ::setenv("TZ", "UTC", 1);
    const Files before = snapshot(drive);

    int failures = 0;
    std::set<uintptr_t> tried;  // the places whose first allocation failed in an earlier script
    std::map<std::string, int> reached;
    std::set<std::string> reached_by_malloc;  // the messages of runs whose first failing call was a malloc
    for (const Script& entry : SCRIPTS) {
        const std::string script = entry.name;
        const Outcome ref = run(work, script, Failure{});
        const Files after_ref = snapshot(drive, &before);
        restore(drive, before, after_ref);
        if (!ref.exited || ref.code != 0 || ref.calls == 0) {
            std::printf("%s: the run with memory failed (exit %d, signal %d)\n%s%s", script.c_str(), ref.code,
                        ref.signal, ref.out.c_str(), ref.err.c_str());
            ++failures;
            continue;
        }
        std::set<uint64_t> points, alone;
        for (const auto& [address, first] : ref.first_calls)
            if (tried.insert(address).second) points.insert(first);
        for (uint64_t k = 0; k < SPREAD_RUNS; ++k) points.insert(1 + k * ref.calls / SPREAD_RUNS);
        if (ALONE_AT_EVERY_PLACE) alone = points;
        if (entry.gives_back)
            for (uint64_t k = 0; k < GIVE_BACK_RUNS; ++k)
                alone.insert(ref.calls / 2 + 1 + k * (ref.calls - ref.calls / 2) / GIVE_BACK_RUNS);
        if (entry.combinations > 0)
            for (uint64_t at = ref.calls / 2 + 1; at <= ref.calls / 2 + 2 * ref.calls / entry.combinations; ++at)
                alone.insert(at);
        std::vector<Failure> chosen;
        for (uint64_t at : points) chosen.push_back({at, false});
        for (uint64_t at : alone) chosen.push_back({at, true});

        std::map<std::string, int> script_reached;
        int got_over = 0, given_back = 0, runs = 0;
        for (const Failure& fail : chosen) {
            const Outcome o = run(work, script, fail);
            const Files now = snapshot(drive, &before);
            restore(drive, before, now);
            ++runs;
            std::string message;
            const std::string wrong = judge(o, ref, before, after_ref, now, message);
            if (!wrong.empty()) {
                if (++failures <= 20)
                    std::printf(
                        "%s, allocation %llu%s failing (%s of %zu bytes): %s\n--- standard output:\n%s--- standard "
                        "error:\n%s\n",
                        script.c_str(), static_cast<unsigned long long>(fail.at), fail.only ? " alone" : " on",
                        o.failed_kind == 'm' ? "malloc" : "operator new", o.failed_size, wrong.c_str(), o.out.c_str(),
                        o.err.c_str());
                continue;
            }
            if (message.empty()) {
                ++got_over;
                if (o.retried) ++given_back;
                continue;
            }
            ++script_reached[message];
            if (o.failed_kind == 'm') reached_by_malloc.insert(message);
        }
        std::printf("%s: %llu allocations, %d runs:", script.c_str(), static_cast<unsigned long long>(ref.calls), runs);
        for (const auto& [m, n] : script_reached) {
            std::printf(" %d \"%.*s\";", n, static_cast<int>(m.size() - 1), m.c_str());
            reached[m] += n;
        }
        std::printf(" %d went on, %d of them after memory was given back\n", got_over, given_back);
        if (entry.gives_back && given_back == 0) {
            std::printf("%s: no run got over an allocation failing alone by the memory the program gave back\n",
                        script.c_str());
            ++failures;
        }
    }
    for (const char* m : OUT_OF_MEMORY_MESSAGES) {
        if (reached.count(m)) continue;
        std::printf("no run reached \"%.*s\"\n", static_cast<int>(std::strlen(m) - 1), m);
        ++failures;
    }
    if (!reached.count(INPUT_BUFFER_MESSAGE)) {
        std::printf("no run reached the lexer's input buffer\n");
        ++failures;
    }
    if (!reached_by_malloc.count(OUT_OF_MEMORY_MESSAGES[0])) {
        std::printf("no failing malloc reached \"Out of memory\"\n");
        ++failures;
    }
    fs::remove_all(drive);
    return failures == 0 ? 0 : 1;
}
