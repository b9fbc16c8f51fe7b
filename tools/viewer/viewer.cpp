// tessel-viewer: a desktop host for the player. Frames arrive through the
// FrameCallback (from the playback thread or from the call that redraws) and
// are copied under a mutex; the SDL thread uploads and presents them, draws
// the focus ring and forwards keys, clicks, drags and the wheel.
//
// The library must never be called while frameMutex is held: the callback
// takes frameMutex with the player's lock held, so the opposite order would
// deadlock.
#include <SDL.h>

#include <atomic>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "cli.h"
#include "tessel.h"

namespace {

using tessel::cli::parseInt;
using tessel::cli::parseSize;
using tessel::cli::resolveDocument;

// The hand-over point between the thread that delivers frames and the SDL thread. onFrame fills it
// and sets fresh; present uploads the pixels and clears fresh. Every field is used only with mutex
// held.
struct SharedFrame {
    std::mutex mutex;
    std::vector<uint8_t> pixels;  // blue, green, red rows at `stride`
    int width = 0;
    int height = 0;
    int stride = 0;
    int time = 0;
    bool fresh = false;
};

// Set once in main, before applyView installs onFrame, so the callback can read it from another
// thread without a lock.
Uint32 frameEventType = 0;

// Callbacks run inside the library's frames: nothing may be thrown from them.
int32_t onFrame(FrameRecord *frame, void *user) {
    auto *shared = static_cast<SharedFrame *>(user);
    // A row must hold at least three bytes per pixel, so a width of 100 needs a stride of 300 or
    // more. This also turns away a negative stride, which would become a huge byte count below.
    if (!frame || !frame->pixels || frame->width <= 0 || frame->height <= 0 ||
        frame->stride < frame->width * 3)
        return 0;
    try {
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->width = frame->width;
        shared->height = frame->height;
        shared->stride = frame->stride;
        shared->time = frame->time;
        // Widened before multiplying, so the product is not computed in int. The bytes are copied
        // because present uploads them later, after this callback has returned.
        const size_t bytes = static_cast<size_t>(frame->stride) * frame->height;
        shared->pixels.assign(frame->pixels, frame->pixels + bytes);
        shared->fresh = true;
    } catch (...) {
        return 1;  // this frame is dropped; the last one stays shown
    }
    // Pushed after the lock is released, to wake the event loop. SDL allows pushing from any
    // thread. If the queue refuses the event, the pixels are still picked up, because the loop
    // calls present on each pass.
    SDL_Event e{};
    e.type = frameEventType;
    SDL_PushEvent(&e);
    return 0;
}

// Converts up to the terminating zero; a null pointer gives an empty string. The pair D83D DE00
// becomes 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as the bytes F0 9F 98 80.
std::string utf16ToUtf8(const char16_t *s) {
    std::string out;
    for (; s && *s; ++s) {
        uint32_t c = *s;
        // Looking at s[1] stays inside the string: after the last unit it reads the terminator,
        // which is no low surrogate.
        if (c >= 0xD800 && c <= 0xDBFF && s[1] >= 0xDC00 && s[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[1] - 0xDC00);
            ++s;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // Half of a surrogate pair has no valid UTF-8 form, so the replacement character
            // U+FFFD takes its place.
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Links come from the document: they are only recorded in the callback (which
// must not call the library) and followed afterwards when they name an SVG file.
struct LinkBox {
    std::string pending;
};

// Each call overwrites the pending link, so when several arrive before followLink runs, only the
// last one is followed.
int32_t onLink(const char16_t *path, void *user) {
    try {
        static_cast<LinkBox *>(user)->pending = utf16ToUtf8(path);
    } catch (...) {
        return 1;  // the link is not followed
    }
    return 0;
}

// Decides whether a link is opened here or just printed. The path must name an existing regular
// file, so a web address normally fails at stat. The ending is compared without regard to case, so
// MAP.SVGZ counts.
bool looksLikeSvgFile(const std::string &path) {
    std::string file = tessel::cli::splitDocumentPath(path).file;
    struct stat st;
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    auto endsWith = [&](const char *ext) {
        size_t n = std::strlen(ext);
        // The length test comes first, because for a name shorter than the ending the pointer
        // would fall before the start of the string.
        return file.size() >= n && strcasecmp(file.c_str() + file.size() - n, ext) == 0;
    };
    return endsWith(".svg") || endsWith(".svgz");
}

// Every key the viewer takes, for --help and H.
const char kKeys[] =
    "keys: Tab, shift+Tab and the arrows move the focus between links and other\n"
    "      elements that take input; Return or a click activates (a link to\n"
    "      another SVG file opens it here, Backspace goes back);\n"
    "      + and - or the wheel zoom at the pointer, 0 zooms back; dragging pans;\n"
    "      r turns the view a quarter turn clockwise; space plays and pauses;\n"
    "      s stops (back to the start); Home plays again from the start;\n"
    "      F12 saves the window (see --screenshot); h lists these keys;\n"
    "      q or Escape quits. Moves of the pointer go to the document.\n";

// The state of the one window, used from the SDL thread apart from frame and link, whose addresses
// are handed to the library as callback data. The object must therefore stay in place until the
// player is released. It has no destructor: main releases the handles and SDL objects itself.
struct Viewer {
    PlayerHandle player = nullptr;
    DocumentHandle document = nullptr;
    SharedFrame frame;
    LinkBox link;
    std::string name;
    std::vector<std::string> history;  // documents left through links
    int viewWidth = 480;
    int viewHeight = 360;
    // The last level the library accepted, not the last one asked for.
    int zoom = 0;
    int rotation = 0;  // degrees, clockwise
    // Records what the viewer last asked of the player; it is not read back from the library.
    enum { kStopped, kPlaying, kPaused } state = kStopped;

    SDL_Window *window = nullptr;
    SDL_Renderer *renderer = nullptr;
    SDL_Texture *texture = nullptr;
    int textureWidth = 0;
    int textureHeight = 0;
    // The text last given to the window, kept so that updateTitle can skip SDL when nothing
    // changed.
    std::string title;

    // Loads a document without showing it: applyView and play have to follow. Zoom goes back to 0,
    // while the rotation carries over to the new document.
    bool open(const std::string &arg, std::string &error) {
        std::u16string path;
        if (!resolveDocument(arg, path, error)) return false;
        DocumentHandle doc = QV_OpenFile(player, path.c_str());
        if (!doc) {
            error = "cannot load '" + arg + "': " + tessel::cli::loadError(player);
            return false;
        }
        // The old document is closed only once the new one has loaded, so a file that cannot be
        // loaded leaves the current one in place.
        if (document) QV_CloseFile(player, document);
        document = doc;
        name = arg;
        zoom = 0;
        state = kStopped;
        return true;
    }

    // Has to be called again whenever viewWidth, viewHeight or rotation changes, since the library
    // learns of them only here. Zoom is not part of these parameters; it goes through zoomTo.
    bool applyView() {
        DisplayParams view{};
        view.frameCallback = onFrame;
        view.userData = &frame;
        view.width = viewWidth;
        view.height = viewHeight;
        view.rotation = rotation;
        view.flags = TESSEL_FIT_TO_VIEW;
        return QV_SetDisplayParam(player, &view) == 0;
    }

    // Opens a document and plays it; the one shown before stays when it fails.
    bool show(const std::string &arg) {
        std::string error;
        if (!open(arg, error) || !applyView()) {
            // An empty error means that open succeeded and applyView refused, so a general message
            // is used instead.
            std::fprintf(stderr, "tessel-viewer: %s\n",
                         error.empty() ? ("cannot show '" + arg + "'").c_str() : error.c_str());
            return false;
        }
        play(true);
        return true;
    }

    // Runs on each pass of the event loop. The time has two decimals, so 2500000 microseconds read
    // "2.50 s"; zoom and rotation are named only when they are not 0.
    void updateTitle() {
        int64_t us = 0;
        tessel_GetTime(player, &us);
        char time[32];
        std::snprintf(time, sizeof time, "%.2f s", (double)us / 1e6);
        std::string t = "tessel-viewer - " + name + " - " + time +
                        (state == kPlaying  ? " (playing)"
                         : state == kPaused ? " (paused)"
                                            : " (stopped)");
        if (zoom) t += " zoom " + std::to_string(zoom);
        if (rotation) t += " turned " + std::to_string(rotation);
        if (t != title) {
            title = t;
            SDL_SetWindowTitle(window, title.c_str());
        }
    }

    void play(bool on) {
        if (on)
            QV_Play(player);
        else
            QV_Pause(player);
        state = on ? kPlaying : kPaused;
    }

    // A level out of range is ignored, so stepping past either end does nothing. zoom changes only
    // when the library accepts the level, which keeps the next step and the title in line with the
    // picture.
    void zoomTo(int level, int x, int y) {
        if (level < TESSEL_ZOOM_MIN || level > TESSEL_ZOOM_MAX) return;
        if (QV_ZoomByPoint(player, x, y, level) == 0) zoom = level;
    }

    // Uploads a waiting frame, then redraws the whole window even when no new one came. The inner
    // block ends the lock before the focus rectangle is asked for, because that is a call into the
    // library.
    void present() {
        {
            std::lock_guard<std::mutex> lock(frame.mutex);
            if (frame.fresh && frame.width > 0) {
                // A texture cannot change its size, so it is replaced when the frame's size
                // differs and reused otherwise. If creating it failed, the missing texture makes
                // the next fresh frame try again.
                if (!texture || textureWidth != frame.width || textureHeight != frame.height) {
                    if (texture) SDL_DestroyTexture(texture);
                    texture =
                        SDL_CreateTexture(renderer, SDL_PIXELFORMAT_BGR24,
                                          SDL_TEXTUREACCESS_STREAMING, frame.width, frame.height);
                    textureWidth = frame.width;
                    textureHeight = frame.height;
                }
                // The stride is passed as the pitch because rows may be longer than three bytes
                // per pixel.
                if (texture) SDL_UpdateTexture(texture, nullptr, frame.pixels.data(), frame.stride);
                frame.fresh = false;
            }
        }
        SDL_SetRenderDrawColor(renderer, 64, 64, 64, 255);
        SDL_RenderClear(renderer);
        if (texture) {
            // Drawn unscaled from the top left corner. Where the window is larger than the frame,
            // the grey background shows until a frame of the new size arrives.
            SDL_Rect dst = {0, 0, textureWidth, textureHeight};
            SDL_RenderCopy(renderer, texture, nullptr, &dst);
        }
        // The focus ring: two outlines around the focused element's box.
        int32_t box[4];
        if (tessel_GetFocusRect(player, box) == 0) {
            SDL_SetRenderDrawColor(renderer, 255, 140, 0, 255);
            for (int k = 1; k <= 2; ++k) {
                // The box holds x, y, width and height. For 10, 20, 30, 40 the outlines are 9, 19,
                // 32, 42 and 8, 18, 34, 44, so both lie outside the element.
                SDL_Rect r = {box[0] - k, box[1] - k, box[2] + 2 * k, box[3] + 2 * k};
                SDL_RenderDrawRect(renderer, &r);
            }
        }
        SDL_RenderPresent(renderer);
    }

    // Takes the size from the renderer's output rather than from the view. The surface is freed
    // whether or not reading and saving worked.
    bool saveScreenshot(const std::string &path) {
        int w = 0, h = 0;
        SDL_GetRendererOutputSize(renderer, &w, &h);
        SDL_Surface *s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 24, SDL_PIXELFORMAT_BGR24);
        if (!s) return false;
        // SDL may pad the rows of a surface, so its own pitch is passed rather than three times
        // the width.
        bool ok = SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_BGR24, s->pixels,
                                       s->pitch) == 0 &&
                  SDL_SaveBMP(s, path.c_str()) == 0;
        SDL_FreeSurface(s);
        return ok;
    }

    // A link the document handed over during the last call: an SVG file is
    // opened in the window (the current one is kept for Backspace), anything
    // else is printed.
    void followLink() {
        if (link.pending.empty()) return;
        std::string target;
        // Emptied before the document is opened, so the same link is not followed twice and one
        // recorded during the opening is kept for the next pass.
        target.swap(link.pending);
        if (!looksLikeSvgFile(target)) {
            std::printf("link: %s\n", target.c_str());
            std::fflush(stdout);
            return;
        }
        // Copied because open overwrites name. It enters the history only when the target was
        // shown, so a failed link leaves no entry to go back to.
        const std::string from = name;
        if (show(target)) history.push_back(from);
    }

    void back() {
        if (history.empty()) return;
        // A copy is needed, since pop_back destroys the entry. show is called directly and adds
        // nothing to the history, so repeated Backspace walks further back instead of switching
        // between two documents.
        const std::string previous = history.back();
        history.pop_back();
        show(previous);
    }
};

void usage(FILE *out) {
    std::fprintf(out,
                 "usage: tessel-viewer FILE [--size WxH] [--resize WxH]\n"
                 "                     [--screenshot OUT.bmp --after MS|key]\n"
                 "\n"
                 "%s"
                 "\n"
                 "--resize changes the window to WxH once the first frame is shown;\n"
                 "--screenshot saves the window MS milliseconds after the first frame and\n"
                 "quits (with --after key: when F12 is pressed).\n",
                 kKeys);
}

}  // namespace

// Loads the document before SDL starts, so a bad file is reported without a window appearing. The
// exit status is 2 for bad arguments, 1 for a failure while running and 0 otherwise.
int main(int argc, char **argv) {
    std::string input, screenshot;
    int64_t after = 1000;
    bool afterKey = false;
    int32_t width = 0, height = 0, resizeWidth = 0, resizeHeight = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            usage(stdout);
            return 0;
        } else if (a == "--size" && i + 1 < argc) {
            if (!parseSize(argv[++i], 16384, width, height)) {
                std::fprintf(stderr, "tessel-viewer: bad size '%s'\n", argv[i]);
                return 2;
            }
        } else if (a == "--resize" && i + 1 < argc) {
            if (!parseSize(argv[++i], 16384, resizeWidth, resizeHeight)) {
                std::fprintf(stderr, "tessel-viewer: bad size '%s'\n", argv[i]);
                return 2;
            }
        } else if (a == "--screenshot" && i + 1 < argc) {
            screenshot = argv[++i];
        } else if (a == "--after" && i + 1 < argc) {
            if (std::strcmp(argv[++i], "key") == 0) {
                afterKey = true;
            } else if (!parseInt(argv[i], 0, 600000, after)) {
                std::fprintf(stderr, "tessel-viewer: bad time '%s'\n", argv[i]);
                return 2;
            }
        } else if (!a.empty() && a[0] == '-') {
            // An option that needs a value but stands last also ends here, because its own branch
            // asks for a following argument.
            std::fprintf(stderr, "tessel-viewer: unknown option '%s'\n", a.c_str());
            return 2;
        } else if (input.empty()) {
            input = a;
        } else {
            std::fprintf(stderr, "tessel-viewer: more than one input file\n");
            return 2;
        }
    }
    if (input.empty()) {
        usage(stderr);
        return 2;
    }

    Viewer v;
    v.player = QV_CreatePlayer();
    if (!v.player) {
        std::fprintf(stderr, "tessel-viewer: out of memory\n");
        return 1;
    }
    // The library keeps using the address of v.link, so v has to outlive the player.
    QV_SetCallback(v.player, TESSEL_CALLBACK_LINK, onLink, &v.link);
    std::string error;
    if (!v.open(input, error)) {
        std::fprintf(stderr, "tessel-viewer: %s\n", error.c_str());
        QV_ReleasePlayer(v.player);
        return 1;
    }
    // A width above 0 means --size was given. Otherwise the document's own size is used when both
    // sides are from 1 to 4096. A document of 5000x300 therefore opens in the default 480x360
    // window.
    if (width > 0) {
        v.viewWidth = width;
        v.viewHeight = height;
    } else {
        SvgInfo info{};
        info.mask = TESSEL_INFO_WIDTH | TESSEL_INFO_HEIGHT;
        if (QV_GetSVGInfo(v.player, &info) == 0 && info.width > 0 && info.height > 0 &&
            info.width <= 4096 && info.height <= 4096) {
            v.viewWidth = info.width;
            v.viewHeight = info.height;
        }
    }

    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "tessel-viewer: cannot start SDL: %s\n", SDL_GetError());
        QV_ReleasePlayer(v.player);
        return 1;
    }
    // Must come after SDL_Init and before applyView, since frames may arrive from then on. SDL
    // returns (Uint32)-1 when no event number is left, which is tested together with the window
    // below.
    frameEventType = SDL_RegisterEvents(1);
    v.window = SDL_CreateWindow("tessel-viewer", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                v.viewWidth, v.viewHeight, SDL_WINDOW_RESIZABLE);
    if (v.window) v.renderer = SDL_CreateRenderer(v.window, -1, 0);
    if (!v.window || !v.renderer || frameEventType == (Uint32)-1) {
        std::fprintf(stderr, "tessel-viewer: cannot open a window: %s\n", SDL_GetError());
        QV_ReleasePlayer(v.player);
        SDL_Quit();
        return 1;
    }
    int status = 0;
    // The view has to be set before playing, because it installs the frame callback and the size.
    if (!v.applyView()) {
        std::fprintf(stderr, "tessel-viewer: cannot show '%s'\n", input.c_str());
        status = 1;
    } else {
        v.play(true);
    }

    // SDL ticks in milliseconds at the first frame event; 0 means that none has been handled yet.
    Uint32 firstFrameAt = 0;
    bool running = status == 0;
    // A press becomes a drag (a pan) once the pointer moved a few pixels.
    bool pressed = false, dragging = false;
    int pressX = 0, pressY = 0, lastX = 0, lastY = 0;
    // Saves under the --screenshot name, or a default one when F12 is used without that option. A
    // failure sets the exit status but does not end the loop by itself.
    auto shoot = [&]() {
        const std::string path = screenshot.empty() ? "tessel-viewer.bmp" : screenshot;
        if (!v.saveScreenshot(path)) {
            std::fprintf(stderr, "tessel-viewer: cannot save '%s': %s\n", path.c_str(),
                         SDL_GetError());
            status = 1;
            return false;
        }
        std::printf("screenshot: %s\n", path.c_str());
        std::fflush(stdout);
        return true;
    };
    while (running) {
        SDL_Event e;
        bool shotWanted = false;
        // Handles at most one event per pass. The 50 ms limit lets the loop go on without events,
        // so the title's time keeps moving and a timed screenshot still comes due.
        if (SDL_WaitEventTimeout(&e, 50)) {
            if (e.type == frameEventType) {
                if (!firstFrameAt) {
                    firstFrameAt = SDL_GetTicks();
                    // The window manager (or SDL) answers with a size-changed event,
                    // which re-applies the view like a resize by the user.
                    if (resizeWidth > 0) SDL_SetWindowSize(v.window, resizeWidth, resizeHeight);
                }
            } else if (e.type == SDL_QUIT) {
                running = false;
            } else if (e.type == SDL_WINDOWEVENT &&
                       e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                // A size without area is ignored and the last usable view stays in force.
                if (e.window.data1 > 0 && e.window.data2 > 0) {
                    v.viewWidth = e.window.data1;
                    v.viewHeight = e.window.data2;
                    v.applyView();
                }
            } else if (e.type == SDL_KEYDOWN) {
                SDL_Keycode k = e.key.keysym.sym;
                bool shift = (e.key.keysym.mod & KMOD_SHIFT) != 0;
                int mx = v.viewWidth / 2, my = v.viewHeight / 2;
                SDL_GetMouseState(&mx, &my);
                auto send = [&](int32_t code) {
                    QV_SetEvent(v.player, TESSEL_EVENT_KEY_DOWN, code, 0);
                };
                switch (k) {
                    case SDLK_q:
                    case SDLK_ESCAPE: running = false; break;
                    // Space pauses only while playing; from both paused and stopped it plays.
                    case SDLK_SPACE: v.play(v.state != Viewer::kPlaying); break;
                    case SDLK_r:
                        // Stays within 0 to 270: a turn from 270 gives 360 % 360 = 0.
                        v.rotation = (v.rotation + 90) % 360;
                        v.applyView();
                        break;
                    case SDLK_s:
                        QV_Stop(v.player);
                        v.state = Viewer::kStopped;
                        break;
                    case SDLK_HOME:
                        // Stopping first takes the document back to its start; play alone would go
                        // on from the current time.
                        QV_Stop(v.player);
                        v.play(true);
                        break;
                    case SDLK_PLUS:
                    // On many keyboards plus is shift and the equals key, so this lets the
                    // unshifted key zoom in as well.
                    case SDLK_EQUALS:
                    case SDLK_KP_PLUS: v.zoomTo(v.zoom + 1, mx, my); break;
                    case SDLK_MINUS:
                    case SDLK_KP_MINUS: v.zoomTo(v.zoom - 1, mx, my); break;
                    case SDLK_0:
                    case SDLK_KP_0: v.zoomTo(0, mx, my); break;
                    case SDLK_LEFT: send(TESSEL_KEY_LEFT); break;
                    case SDLK_RIGHT: send(TESSEL_KEY_RIGHT); break;
                    case SDLK_UP: send(TESSEL_KEY_UP); break;
                    case SDLK_DOWN: send(TESSEL_KEY_DOWN); break;
                    // The event sent here carries a key code but no modifier, so shift+Tab is
                    // passed on as the left arrow.
                    case SDLK_TAB: send(shift ? TESSEL_KEY_LEFT : TESSEL_KEY_TAB); break;
                    case SDLK_RETURN:
                    case SDLK_KP_ENTER: send(TESSEL_KEY_RETURN); break;
                    case SDLK_BACKSPACE: v.back(); break;
                    case SDLK_h:
                        std::fputs(kKeys, stdout);
                        std::fflush(stdout);
                        break;
                    // Only noted here; the picture is taken at the end of the pass, once links,
                    // title and drawing are done.
                    case SDLK_F12: shotWanted = true; break;
                    default: break;
                }
            } else if (e.type == SDL_MOUSEBUTTONDOWN && e.button.button == SDL_BUTTON_LEFT) {
                pressed = true;
                dragging = false;
                pressX = lastX = e.button.x;
                pressY = lastY = e.button.y;
                // The press reaches the document at once, before it is known whether it will turn
                // into a drag.
                QV_SetEvent(v.player, TESSEL_EVENT_POINTER_DOWN, e.button.x, e.button.y);
            } else if (e.type == SDL_MOUSEBUTTONUP && e.button.button == SDL_BUTTON_LEFT) {
                // A drag only pans: its release activates nothing.
                if (pressed && !dragging)
                    QV_SetEvent(v.player, TESSEL_EVENT_POINTER_UP, e.button.x, e.button.y);
                pressed = dragging = false;
            } else if (e.type == SDL_MOUSEMOTION) {
                // The distance is the sum of both axes from the point of the press: 2 across and 2
                // down starts a drag, 3 across alone does not.
                if (pressed && !dragging &&
                    std::abs(e.motion.x - pressX) + std::abs(e.motion.y - pressY) >= 4)
                    dragging = true;
                if (dragging) {
                    // lastX and lastY still hold the press point on the first pan, so the pixels
                    // spent on reaching the threshold are not lost. While dragging, the document
                    // gets no pointer moves.
                    QV_Pan(v.player, e.motion.x - lastX, e.motion.y - lastY);
                    lastX = e.motion.x;
                    lastY = e.motion.y;
                } else {
                    QV_SetEvent(v.player, TESSEL_EVENT_POINTER_MOVE, e.motion.x, e.motion.y);
                }
            } else if (e.type == SDL_MOUSEWHEEL && e.wheel.y != 0) {
                // A wheel event's x and y are scroll amounts, so the pointer's position is asked
                // for separately. Each event changes the zoom by one level, however far the wheel
                // turned.
                int mx = 0, my = 0;
                SDL_GetMouseState(&mx, &my);
                v.zoomTo(v.zoom + (e.wheel.y > 0 ? 1 : -1), mx, my);
            }
        }
        // Here the library call that reported the link has returned, so opening a document is
        // allowed. Doing it first lets the title below already name the new document.
        v.followLink();
        v.updateTitle();
        v.present();
        // With a first frame at 400 and a delay of 1000, this becomes true at tick 1400. The
        // unsigned subtraction also holds when the tick counter wraps round.
        const bool timed = !afterKey && !screenshot.empty() && firstFrameAt &&
                           SDL_GetTicks() - firstFrameAt >= after;
        // F12 takes a picture when no --screenshot was given or when --after key was; with a timed
        // screenshot it is ignored.
        if ((shotWanted && (afterKey || screenshot.empty())) || timed) {
            if (shoot() && !screenshot.empty()) running = false;
            // A timed shot ends the loop even when saving failed, since it would otherwise be
            // tried again on each pass. After a failed F12 shot the window stays open for another
            // try.
            if (timed) running = false;
        }
    }

    // Stop every playback thread before the window and textures go.
    if (v.document) QV_CloseFile(v.player, v.document);
    QV_ReleasePlayer(v.player);
    // The texture belongs to the renderer, which frees its textures when destroyed, so it has to
    // go first. The renderer in turn goes before its window.
    if (v.texture) SDL_DestroyTexture(v.texture);
    SDL_DestroyRenderer(v.renderer);
    SDL_DestroyWindow(v.window);
    SDL_Quit();
    return status;
}
