/*
 * Keys a transmitter through Hamlib, with the rig calls made as jobs on a worker thread. Opening
 * first registers the closing job, then runs one that opens the rig and releases PTT; the
 * resulting HamlibPtt runs a further job for each key change. Jobs and HamlibPtt share the Rig
 * through a shared_ptr, so it lives until the last of them is gone. Errors travel as strings,
 * empty for success, and gain the device's description on the way out.
 */
#include "tx/radio/hamlib_ptt.h"

#include <hamlib/rig.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace vt {

namespace {

// Hamlib's model numbers of the two radios this file names itself.
constexpr rig_model_t kDummyModel = RIG_MODEL_DUMMY;
constexpr rig_model_t kNetworkModel = RIG_MODEL_NETRIGCTL;

// Hamlib writes its debug output to standard error: none of it in a program's log.
void quietHamlib() {
  // Reached from worker threads and from the model listing, so the one-time setup has to be
  // thread-safe.
  static std::once_flag once;
  std::call_once(once, [] { rig_set_debug(RIG_DEBUG_NONE); });
}

std::string oneLine(std::string text) {
  // Inner line breaks become spaces and trailing ones disappear: "a\nb\n" gives "a b".
  std::replace(text.begin(), text.end(), '\n', ' ');
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

std::string hamlibError(int code) {
  // rigerror() appends Hamlib's recent debug lines; rigerror2() is the message alone.
  const char* text = rigerror2(code);
  return text != nullptr ? oneLine(text) : "Hamlib error " + std::to_string(code);
}

// The rig, touched only on the worker's thread.
class Rig {
 public:
  ~Rig() { close(); }
  std::string open(const PttChoice& choice);
  std::string setPtt(bool keyed) {
    // Covers a rig that rig_init refused and one already closed.
    if (rig_ == nullptr) return "not open";
    const int code = rig_set_ptt(rig_, RIG_VFO_CURR, keyed ? RIG_PTT_ON : RIG_PTT_OFF);
    return code == RIG_OK ? std::string() : hamlibError(code);
  }
  void close() {
    if (rig_ == nullptr) return;
    // A rig that was initialised but failed to open is only cleaned up, not closed.
    if (opened_) rig_close(rig_);
    rig_cleanup(rig_);
    // Makes a second close() do nothing; the destructor calls it again after the worker's last
    // job.
    rig_ = nullptr;
  }

 private:
  std::string setConf(const char* name, const std::string& value) {
    const token_t token = rig_token_lookup(rig_, name);
    // An unknown setting name is turned into Hamlib's invalid-argument code, so it is reported
    // like a rejected value.
    const int code = token == RIG_CONF_END ? -RIG_EINVAL : rig_set_conf(rig_, token, value.c_str());
    return code == RIG_OK ? std::string() : std::string(name) + ": " + hamlibError(code);
  }

  RIG* rig_ = nullptr;
  bool opened_ = false;
};

// Settings go in between rig_init and rig_open, because opening uses them. On an early return rig_
// stays allocated, and close() frees it later.
std::string Rig::open(const PttChoice& choice) {
  quietHamlib();
  const rig_model_t model = choice.method == PttMethod::Cat       ? choice.model
                            : choice.method == PttMethod::Rigctld ? kNetworkModel
                                                                  : kDummyModel;
  rig_ = rig_init(model);
  if (rig_ == nullptr) {
    return "Hamlib has no radio model " + std::to_string(model) + " (--list-rigs lists them)";
  }
  std::string error;
  switch (choice.method) {
    case PttMethod::Cat:
      error = setConf("rig_pathname", choice.device);
      // Without a positive baud rate, the speed Hamlib has for the model stands.
      if (error.empty() && choice.baud > 0)
        error = setConf("serial_speed", std::to_string(choice.baud));
      break;
    case PttMethod::Rigctld:
      error = setConf("rig_pathname", choice.device + ":" + std::to_string(choice.netPort));
      break;
    case PttMethod::Cm108:
      // Hamlib numbers the CM108's GPIO pins from 0: GPIO3 is bit 2.
      error = setConf("ptt_type", "CM108");
      if (error.empty()) error = setConf("ptt_pathname", choice.device);
      if (error.empty()) error = setConf("ptt_bitnum", std::to_string(choice.cm108Gpio - 1));
      break;
    default:
      error = "not a Hamlib method";
  }
  if (!error.empty()) return error;
  const int code = rig_open(rig_);
  if (code != RIG_OK) return hamlibError(code);
  opened_ = true;
  if (choice.method == PttMethod::Cm108) {
    rig_->state.pttport.parm.cm108.ptt_bitnum = choice.cm108Gpio - 1;
  }
  return {};
}

std::string where(const PttChoice& choice) {
  switch (choice.method) {
    case PttMethod::Cat:
      return "the radio (model " + std::to_string(choice.model) + ") on " + choice.device;
    case PttMethod::Rigctld:
      return "rigctld at " + choice.device + ":" + std::to_string(choice.netPort);
    default:
      return "the CM108 interface " + choice.device;
  }
}

class HamlibPtt final : public Ptt {
 public:
  HamlibPtt(std::unique_ptr<DeviceWorker> worker, std::shared_ptr<Rig> rig, std::string where)
      : worker_(std::move(worker)), rig_(std::move(rig)), where_(std::move(where)) {}
  // The worker's last job releases and closes, also behind a call that is still held up.
  ~HamlibPtt() override = default;

  std::string setKeyed(bool keyed) override {
    // The job gets its own reference, so the Rig stays valid if the wait times out and this object
    // is destroyed while the job still runs.
    std::shared_ptr<Rig> rig = rig_;
    const std::string error =
        worker_->run([rig, keyed] { return rig->setPtt(keyed); }, lateCause());
    return error.empty() ? error : where_ + ": " + error;
  }

 private:
  std::string lateCause() const {
    // Whole seconds: the integer division drops any remainder of the limit.
    return "did not answer within " + std::to_string(kPttAnswerMs / 1000) + " s";
  }

  std::unique_ptr<DeviceWorker> worker_;
  std::shared_ptr<Rig> rig_;
  std::string where_;
};

}  // namespace

PttOpenResult openHamlibPtt(const PttChoice& choice) {
  auto worker = std::make_unique<DeviceWorker>();
  auto rig = std::make_shared<Rig>();
  // From here on, however this ends, the worker's last job releases PTT and closes the rig.
  worker->setLast([rig] {
    rig->setPtt(false);
    rig->close();
    return std::string();
  });
  const std::string place = where(choice);
  // The job copies the choice because it may still be running after the wait has timed out, when
  // the caller's reference could be gone.
  std::string error = worker->run(
      [rig, choice] {
        std::string e = rig->open(choice);
        // A rig that opens but cannot release PTT counts as a failed open.
        if (e.empty()) e = rig->setPtt(false);
        return e;
      },
      "did not answer within " + std::to_string(kPttAnswerMs / 1000) + " s");
  if (!error.empty()) return {nullptr, place + ": " + error};
  return {std::make_unique<HamlibPtt>(std::move(worker), std::move(rig), place), {}};
}

std::vector<std::string> hamlibModelLines() {
  quietHamlib();
  rig_load_all_backends();
  std::vector<const rig_caps*> models;
  // The callback is passed as a plain function pointer and so cannot capture; the vector reaches
  // it through the data argument.
  rig_list_foreach(
      [](const rig_caps* caps, rig_ptr_t data) {
        static_cast<std::vector<const rig_caps*>*>(data)->push_back(caps);
        return 1;  // go on
      },
      &models);
  // Sorted here so that the output does not depend on the order in which Hamlib walks its models.
  std::sort(models.begin(), models.end(),
            [](const rig_caps* a, const rig_caps* b) { return a->rig_model < b->rig_model; });
  std::vector<std::string> lines;
  for (const rig_caps* caps : models) {
    char line[160];
    // snprintf cuts an overlong line at 159 characters and still terminates it.
    std::snprintf(line, sizeof line, "%6u  %-16s %-24s %s", static_cast<unsigned>(caps->rig_model),
                  caps->mfg_name, caps->model_name, rig_strstatus(caps->status));
    lines.push_back(line);
  }
  return lines;
}

}  // namespace vt
