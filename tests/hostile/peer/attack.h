// An attack on the services: what it sends, what the platform's rules say must come back, and the
// run that sends it and judges the answer. The runner checks both services' health after each.
//
// Attacks run one at a time; one may start threads or processes of its own and must end them
// before it returns.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "services.h"
#include "transaction.h"

namespace hostile {

// What came back and whether it is what the rules ask for.
struct Finding {
  std::string cameBack;
  bool asExpected = false;
};

// What an attack may use: the processes under attack and a connection of its own.
class AttackContext {
 public:
  explicit AttackContext(const Victims& victims) : mVictims(victims) {}
  const Victims& victims() const { return mVictims; }
  // A fresh connection holding the station's handle; an attack that cannot get one fails with
  // `problem` set.
  std::optional<Target> attacker(std::string* problem,
                                 size_t mapSize = RawBinder::kDefaultMapSize) const {
    return connect(problem, mapSize);
  }

 private:
  const Victims& mVictims;
};

struct Attack {
  std::string target;  // "registry", "station" or "both"
  std::string name;
  std::string sent;
  std::string expected;
  std::function<Finding(const AttackContext&)> run;
};

// The attacks, by kind.
std::vector<Attack> tokenAttacks();
std::vector<Attack> countAttacks();
std::vector<Attack> offsetAttacks();
std::vector<Attack> objectAttacks();
std::vector<Attack> statusCodeAttacks();
std::vector<Attack> registryAttacks();
std::vector<Attack> callbackAttacks();
std::vector<Attack> floodAttacks();
std::vector<Attack> dyingCallerAttacks();
std::vector<Attack> concurrentAttacks();

// Judging a response. Each gives the response's description as what came back.
Finding expectStatus(const Response& response, int32_t status);
Finding expectFailedReply(const Response& response);
// An error answered by the service: a bare non-zero status, or a status header with an exception.
Finding expectRefusal(const Response& response);
Finding expectException(const Response& response, int32_t exception);
Finding expectInt(const Response& response, int32_t value);
Finding expectString(const Response& response, const std::string& value);
// A data reply whose status header is EX_NONE, whatever follows.
Finding expectOk(const Response& response);
// What a response says, with the status header of a data reply spelled out.
std::string describeReply(const Response& response);
// An attack that could not be made.
Finding notRun(const std::string& why);

}  // namespace hostile
