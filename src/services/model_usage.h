// Which models are busy, so that a model is never deleted while it is being downloaded or used.
//
// Code that works on a model's files takes a lease for the model first and keeps it for as long as
// it needs the files; the lease ends with its destruction. Leases that would clash are refused at
// once instead of waiting:
//   - Deleting clashes with every other use of the same model;
//   - Downloading clashes with Deleting and with a second download of the same model;
//   - InUse (the engine loads or holds the model) clashes only with Deleting; several may coexist.
// Thread-safe. A lease may outlive the ModelUsage it came from.
#pragma once

#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace tamberly::services {

enum class ModelUse { Downloading, InUse, Deleting };

class ModelUsage {
  struct Table;

 public:
  class Lease {
   public:
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&& other) noexcept;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease();

    const std::string& model_id() const { return model_id_; }
    ModelUse use() const { return use_; }

   private:
    friend class ModelUsage;
    Lease(std::shared_ptr<Table> table, std::string model_id, ModelUse use);
    void release();

    std::shared_ptr<Table> table_;
    std::string model_id_;
    ModelUse use_ = ModelUse::InUse;
  };

  ModelUsage();
  ModelUsage(const ModelUsage&) = delete;
  ModelUsage& operator=(const ModelUsage&) = delete;

  // A lease for `use` of the model, or the use that stands in its way.
  std::expected<Lease, ModelUse> try_acquire(std::string_view model_id, ModelUse use);

  // Whether any lease for the model is held.
  bool is_busy(std::string_view model_id) const;

 private:
  std::shared_ptr<Table> table_;
};

}  // namespace tamberly::services
