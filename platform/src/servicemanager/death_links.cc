/*
 * Turns a platform death notice, which carries only a number, into a call to onLinkDied on the
 * registry that made the link, if that registry still exists.
 */
#include "servicemanager/death_links.h"

#include "servicemanager/registry.h"

namespace binder::internal {

RegistryDeathLinks& RegistryDeathLinks::instance() {
  static auto* links = new RegistryDeathLinks();
  return *links;
}

AIBinder_DeathRecipient* RegistryDeathLinks::recipient() {
  static AIBinder_DeathRecipient* recipient = AIBinder_DeathRecipient_new(onDied);
  return recipient;
}

uintptr_t RegistryDeathLinks::add(std::weak_ptr<ServiceRegistry> registry, std::string name,
                                  bool isWatcher) {
  MutexLock lock(mMutex);
  uintptr_t link = mNext++;
  mLinks.emplace(link, Link{std::move(registry), std::move(name), isWatcher});
  return link;
}

void RegistryDeathLinks::remove(uintptr_t link) {
  MutexLock lock(mMutex);
  mLinks.erase(link);
}

void RegistryDeathLinks::onDied(void* cookie) {
  auto link = reinterpret_cast<uintptr_t>(cookie);
  // The entry is moved out and the mutex released before the registry is called: onLinkDied can
  // end up in remove(), which takes the same mutex, and `registry` may be the last reference,
  // whose destructor does so too.
  Link ended;
  {
    RegistryDeathLinks& links = instance();
    MutexLock lock(links.mMutex);
    auto it = links.mLinks.find(link);
    if (it == links.mLinks.end()) return;
    ended = std::move(it->second);
    links.mLinks.erase(it);
  }
  if (auto registry = ended.registry.lock())
    registry->onLinkDied(link, ended.name, ended.isWatcher);
}

}  // namespace binder::internal
