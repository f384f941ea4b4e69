#pragma once
// The lock order of the whole process: the one chart. READMEs and comments
// point here instead of restating it. This header declares nothing.
//
// A thread that holds a mutex of one level may take mutexes of the levels
// below it, never one of a level above (mutexes are recursive, so taking
// one it already holds again is fine). Mutexes on the same level are never
// held together unless an arrow joins them (then only in its direction).
//
//  1  ctrl_run_mutex (config/run_mutex.h)       the control half: tables,
//                                               call objects, web server
//  2  srv_run_mutex (config/run_mutex.h)        the engine half: transport,
//                                               call legs, media
//     No engine code takes ctrl_run_mutex, except the SIP thread holding
//     no run mutex: it takes it without waiting to handle call control's
//     queue itself (engine_control/queues.h, `run_control_events_here`).
//     The control half takes srv_run_mutex for short calls into the engine
//     (the codec-list rebuild of ctrl_write_registry, status reports).
//
//  3  module locks, each guarding one facility; taken under either run
//     mutex or none, never two of them at once except along an arrow:
//       settings_file_mutex -> settings_mutex   (config/settings.cc)
//         settings_mutex is taken by both halves while they hold their run
//         mutex; no run mutex is ever taken while it is held:
//         ctrl_write_registry stores under it, releases it, and only then
//         runs the side effect (the codec rebuild takes srv_run_mutex).
//       dns_mutex -> interface_mutex               (net/dns.cc, interfaces)
//       bw_mutex -> settings_mutex                 (net/address_list.cc: the
//         limits it reads through its hooks)
//       the engine and control text-queue mutexes  (engine_control/queues)
//       the kept policy answers' lock  (engine_control/register_policy_cache)
//       certificate_store_mutex, tls_sessions_mutex,
//         distinguished_names_mutex                (crypto/)
//       timezone_mutex, listener_info_mutex,
//         answers_mutex                             (server/)
//       bind_lock, representation_lock              (sip/message/)
//       cpu_meter_mutex, the SIP datagram queue's lock (sip/transport/)
//       registry_mutex                              (media/codecs/)
//       moh_mutex, audio_request_mutex,
//         read_cache_mutex                          (media/files/)
//       spool_mutex                                 (clients/: the e-mail
//         spool's counter and files)
//       pool_lock, sweep_lock (plain system mutexes of
//         config/internal/: the row-node pool and the retired-file slots)
//       the waiting closes' lock (net/deferred_datagrams.cc): a leaf taken
//         once per close of a UDP socket while datagrams are queued, under
//         whatever the closer holds; under it only the allocator
//       the ready port pairs' lock (call_legs/rtp_send.cc): a leaf over the
//         pool of media sockets opened ahead (no socket opens or closes
//         under it)
//
//  4  log_mutex (foundation/log.h)              logs, their domain map, the
//     timeout_mutex (foundation/timeout.h)      writer's queue and file;
//                                               every timer queue and link
//     Anything above may log or schedule a timer. These two are never held
//     together: the log writer schedules nothing and timer callbacks run
//     with no timer lock held. Nothing of levels 1 to 3 is taken under
//     either (the log writer never reads settings: the days it keeps come
//     from an atomic).
//
//  5  the ring locks (foundation/str.cc, str_ring_guard in
//     foundation/internal/str_block.h)           string rings: 128 plain
//                                                locks chosen by the block's
//                                                address, not recursive. A
//                                                string moving between two
//                                                rings holds both, the lower
//                                                index first (one lock when
//                                                they share it).
//     -> str_lock() (same header)                 the string allocator: bins,
//                                                thread caches, statistics.
//                                                Taken under a ring lock,
//                                                never the other way round.
//     A fork and the memory dump take every ring lock in index order and
//     then str_lock() (str_every_lock); the dump first closes the unlocked
//     steps of strings alone in their ring and, holding all of them, waits
//     for threads still inside one (a step never takes a lock).
//  6  semaphore_map_mutex (foundation/mutex.cc)      the semaphore table; a
//                                                    plain system mutex, the
//                                                    innermost lock of all
//
// A thread that waits (poll, a semaphore, a sleep) releases its run mutex
// for the wait and takes it again before it touches shared state. The
// `_nolock` functions expect their caller to hold the lock they name; with
// clang they say so with VANTREL_REQUIRES (foundation/thread_annotations.h).
