// The model description: parameter count, initial values, bounds, priors, fixed flags, the sizes of
// the common and per-voxel fixed parameters (from the build's model constants) and the grid of the
// grid search.
//
//   Orvanta::Model<double> model(exePath + "_priors");   // --priors, when given, is read instead
//   std::vector<int> types = model.getBound_types();      // 0 none, 1 min, 2 max, 3 both
//
// Errors in the description, the --fixed list or the grid-search file end the process with an
// "ORVANTA Error: " message naming the file and the line, and status -1; a line holding a key must
// parse whole. A description or grid file that is a folder, no text, or holds no statement (a grid
// file no "search[" line) is an error too. Lines that are not read (no key, or a key and "//") get
// an "ORVANTA Warning: " naming them.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace Orvanta {

enum BoundType { kNoBounds = 0, kMinBound = 1, kMaxBound = 2, kBothBounds = 3 };
enum PriorType { kNoPrior = 0, kGaussianPrior = 1, kGammaPrior = 2, kARDPrior = 3, kSinPrior = 4, kCustomPrior = 5 };

template <typename T>
class Model {
 public:
  explicit Model(std::string default_priors_file);
  Model(const Model&) = default;
  Model& operator=(const Model&) = default;
  ~Model() = default;

  int getNparams() const { return nparams; }
  int getNFixP() const { return nFixP; }
  int getNFixP_size(int i) const { return FixP_sizes[i]; }
  bool initProvided() const { return provided_params_init; }
  T getParam_init(int i) const { return params_init[i]; }
  std::vector<int> getBound_types() const { return bound_types; }
  std::vector<T> getBounds_min() const { return bounds_min; }
  std::vector<T> getBounds_max() const { return bounds_max; }
  std::vector<int> getPrior_types() const { return prior_types; }
  std::vector<T> getPriors_a() const { return priors_a; }
  std::vector<T> getPriors_b() const { return priors_b; }
  std::vector<int> getFixed() const { return fixed; }
  int getNGridParams() const { return nGridParams; }
  int getGridCombs() const { return gridCombs; }
  std::vector<int> getGridParams() const { return gridParams; }
  T* getGrid() const { return grid.get(); }

  int nparams = 0;
  std::vector<T> params_init;
  bool provided_params_init = false;
  int nFixP = 0;
  int FixP_Tsize = 0;
  std::vector<int> FixP_sizes;
  int nCFP = 0;
  int CFP_Tsize = 0;
  std::vector<int> CFP_sizes;
  std::vector<int> bound_types;
  std::vector<int> prior_types;
  std::vector<T> bounds_min;
  std::vector<T> bounds_max;
  std::vector<T> priors_a;
  std::vector<T> priors_b;
  std::vector<int> fixed;
  int gridCombs = 0;
  std::vector<int> gridParams;
  int nGridParams = 0;
  // gridCombs rows of nGridParams values, row after row; shared by copies, released with the last.
  std::shared_ptr<T[]> grid;

 private:
  void Modelparser(std::string file);
  void Parser_gridSearch();
  void set_grid(int level, int nGridParams, int& row, std::vector<T>& point,
                const std::vector<std::vector<T>>& lists, const std::vector<int>& gridParams, T* grid);
};

// Parses a --fixed list ("2,4"): integers one after another, each optionally followed by one ",",
// stopping at the first text that is not an integer. Ids outside 0..nparams-1 are fatal errors.
std::vector<int> parse_fixed_list(const std::string& text, int nparams);

}  // namespace Orvanta
