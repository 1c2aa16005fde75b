// Every libmpv option, property and command name the app uses, so a typo is a compile error.
#pragma once

namespace mpv_names {

// Commands
inline constexpr const char* kLoadfile = "loadfile";
inline constexpr const char* kStop = "stop";
inline constexpr const char* kSeek = "seek";
inline constexpr const char* kCycle = "cycle";
// Not a command of its own but a flag for loadfile: it drops the playlist entries that are there
// and leaves the new file as the only one.
inline constexpr const char* kReplace = "replace";
// A flag for seek, whose number is otherwise an offset from the current position. The number is in
// seconds, so a position kept in milliseconds is divided by 1000 first: 90500 becomes 90.5.
inline constexpr const char* kAbsolute = "absolute";

// Options and properties
inline constexpr const char* kVid = "vid";
// Track ids count separately for each type, so aid 1 and sid 1 name different tracks. Besides a
// number, these properties take "auto" and "no".
inline constexpr const char* kAid = "aid";
inline constexpr const char* kSid = "sid";
inline constexpr const char* kVo = "vo";
inline constexpr const char* kAo = "ao";
inline constexpr const char* kHwdec = "hwdec";
inline constexpr const char* kConfig = "config";
inline constexpr const char* kLoadScripts = "load-scripts";
inline constexpr const char* kLoadStatsOverlay = "load-stats-overlay";
inline constexpr const char* kLoadOsdConsole = "load-osd-console";
inline constexpr const char* kLoadAutoProfiles = "load-auto-profiles";
inline constexpr const char* kYtdl = "ytdl";
inline constexpr const char* kInputDefaultBindings = "input-default-bindings";
inline constexpr const char* kTerminal = "terminal";
// With "yes" the core waits on an empty playlist instead of shutting down, so the same handle can
// load another file after a stop.
inline constexpr const char* kIdle = "idle";
inline constexpr const char* kPause = "pause";
// With "yes" the last file stays loaded and paused at its end, so the end shows up in eof-reached
// and not as an end-file event.
inline constexpr const char* kKeepOpen = "keep-open";
inline constexpr const char* kAudioDisplay = "audio-display";
inline constexpr const char* kNetworkTimeout = "network-timeout";
inline constexpr const char* kScale = "scale";
inline constexpr const char* kDscale = "dscale";
inline constexpr const char* kDither = "dither";
inline constexpr const char* kCache = "cache";
inline constexpr const char* kCacheOnDisk = "cache-on-disk";
inline constexpr const char* kHrSeek = "hr-seek";
inline constexpr const char* kHrSeekFramedrop = "hr-seek-framedrop";
inline constexpr const char* kCorrectDownscaling = "correct-downscaling";
inline constexpr const char* kLinearDownscaling = "linear-downscaling";
inline constexpr const char* kSigmoidUpscaling = "sigmoid-upscaling";
inline constexpr const char* kHdrComputePeak = "hdr-compute-peak";
inline constexpr const char* kSubsFallback = "subs-fallback";
inline constexpr const char* kSubsWithMatchingAudio = "subs-with-matching-audio";
inline constexpr const char* kOsc = "osc";
inline constexpr const char* kOsdLevel = "osd-level";
// Limits the packets read ahead, while the back-bytes option limits those kept behind the
// position. The two add up: 2 MiB for each can hold about 4 MiB.
inline constexpr const char* kDemuxerMaxBytes = "demuxer-max-bytes";
inline constexpr const char* kDemuxerMaxBackBytes = "demuxer-max-back-bytes";
// A comma-separated list of key=value pairs for libavformat's demuxer, so a value that itself
// contains commas must be quoted. The stream-lavf-o list has the same form but goes to the stream
// layer.
inline constexpr const char* kDemuxerLavfO = "demuxer-lavf-o";
inline constexpr const char* kDemuxerReadaheadSecs = "demuxer-readahead-secs";
inline constexpr const char* kDemuxerSeekableCache = "demuxer-seekable-cache";
inline constexpr const char* kCacheSecs = "cache-secs";
inline constexpr const char* kCachePauseWait = "cache-pause-wait";
inline constexpr const char* kCachePauseInitial = "cache-pause-initial";
inline constexpr const char* kCurrentAo = "current-ao";
inline constexpr const char* kStreamLavfO = "stream-lavf-o";
inline constexpr const char* kUserAgent = "user-agent";
inline constexpr const char* kForceSeekable = "force-seekable";
inline constexpr const char* kSubAss = "sub-ass";
// Hides the drawn subtitles only; sub-text keeps changing while this is "no".
inline constexpr const char* kSubVisibility = "sub-visibility";
inline constexpr const char* kSecondarySubVisibility = "secondary-sub-visibility";
inline constexpr const char* kOsdFontProvider = "osd-font-provider";
inline constexpr const char* kSubFontProvider = "sub-font-provider";
inline constexpr const char* kAudioDevice = "audio-device";
// With "yes" a device that cannot be opened gives way to the null output, so the file plays on
// silently.
inline constexpr const char* kAudioFallbackToNull = "audio-fallback-to-null";
inline constexpr const char* kFramedrop = "framedrop";
inline constexpr const char* kVolume = "volume";
inline constexpr const char* kSpeed = "speed";
inline constexpr const char* kKeepaspect = "keepaspect";
inline constexpr const char* kPanscan = "panscan";
inline constexpr const char* kVideoAspectOverride = "video-aspect-override";
inline constexpr const char* kVideoTimingOffset = "video-timing-offset";
inline constexpr const char* kDecoderList = "decoder-list";

// Observed
inline constexpr const char* kTimePos = "time-pos";
// In seconds with a fraction, like time-pos: 12.345 is 12345 ms.
inline constexpr const char* kDuration = "duration";
inline constexpr const char* kPlaylistPlayingPos = "playlist-playing-pos";
// True whenever playback is not advancing, whether paused, waiting for data or without a file. By
// contrast, idle-active is true only when no file is loaded.
inline constexpr const char* kCoreIdle = "core-idle";
inline constexpr const char* kPausedForCache = "paused-for-cache";
// The timestamp up to which data is buffered, not the amount of it: at position 60 with 10 seconds
// ahead it reads about 70.
inline constexpr const char* kDemuxerCacheTime = "demuxer-cache-time";
inline constexpr const char* kCacheBufferingState = "cache-buffering-state";
inline constexpr const char* kAudioParams = "audio-params";
inline constexpr const char* kAudioBitrate = "audio-bitrate";
inline constexpr const char* kAudioDeviceList = "audio-device-list";
inline constexpr const char* kVideoParams = "video-params";
inline constexpr const char* kTrackList = "track-list";
inline constexpr const char* kEofReached = "eof-reached";
inline constexpr const char* kIdleActive = "idle-active";
inline constexpr const char* kSubText = "sub-text";
inline constexpr const char* kSecondarySubText = "secondary-sub-text";

// The log level requested from the core
inline constexpr const char* kLogLevel = "warn";
// A level names the least severe message delivered, so "error" still lets fatal ones through.
inline constexpr const char* kProbeLogLevel = "error";
inline constexpr const char* kProbeDemuxerBytes = "2097152"; // 2 MiB

} // namespace mpv_names
