/*
 * Holds an image as one flat buffer with its sizes, header properties and sampling settings, and
 * reads it at voxel or real positions. Checked access tests the grid first and falls back on the
 * chosen extrapolation, while value() and the raw pointers test nothing. Non-const voxel access
 * turns splineorder negative, so that the next spline sample rebuilds its coefficients instead of
 * using old ones. Sampling settings are mutable and can be changed on a const volume. ShadowVolume
 * shares another volume's buffer, and because assignment runs through the virtual equals(),
 * assigning to such a view writes into that buffer.
 */
#ifndef VOXELSET_VOLUME_H
#define VOXELSET_VOLUME_H

#include <cstdint>
#include <string>
#include <vector>

#include "matrixel/matrixel.h"
#include "nifti/NiftiZen.h"
#include "numerikon/kernel.h"
#include "numerikon/knotweaver.h"
#include "voxelset/imthrow.h"
#include "voxelset/storevalue.h"

namespace VOXELSET {

using NEWMAT::ColumnVector;
using NEWMAT::IdentityMatrix;
using NEWMAT::Matrix;
using NEWMAT::ReturnMatrix;

// CLONE copies the values deeply, as the copy constructor does. ALIAS shares the source's buffer,
// which is what the ShadowVolume constructors ask for, so the source must outlive the result.
enum constructionMode : int { CLONE = 0, TEMPLATE = 1, ALIAS = 2 };

// How values outside the grid are produced.
enum extrapolation : int {
  zeropad = 0,
  constpad = 1,
  extraslice = 2,
  // With indices 0 to 3 the edge appears twice and the pattern repeats every 8 steps: -1 reads 0,
  // 4 reads 3 and 5 reads 2.
  mirror = 3,
  // With four voxels, -1 reads 3 and 4 reads 0. The C++ remainder would leave -1 % 4 at -1, which
  // is why periodic_index promises a non-negative result.
  periodic = 4,
  boundsassert = 5,
  boundsexception = 6,
  userextrapolation = 7
};

// How values between voxels are produced.
enum interpolation : int {
  nearestneighbour = 0,
  trilinear = 1,
  sinc = 2,
  userkernel = 3,
  userinterpolation = 4,
  spline = 5
};

// ---- Voxel-wise arithmetic and thresholds ----
// Whether values equal to a bound count as inside a threshold range.
enum threshtype : int { inclusive = 0, exclusive = 1 };
// ---- end of voxel-wise arithmetic and thresholds ----

template <class T> class ShadowVolume;

// A dense grid of up to seven dimensions (x fastest, then y, z, t, 5th to 7th) with
// the header properties of a NIfTI image and the sampling settings of its readers.
// Element (x, y, z, t, d5, d6, d7) lies at x + X*(y + Y*(z + Z*(t + N4*(d5 + N5*(d6 + N6*d7))))).
template <class T>
class volume
{
public:
  typedef T value_type;
  typedef T* nonsafe_fast_iterator;
  typedef const T* fast_const_iterator;
  typedef T (*extrapolation_function)(const volume<T>&, int64_t, int64_t, int64_t);
  typedef float (*interpolation_function)(const volume<T>&, float, float, float);

  // ---- fields (read and written by the image input/output layer) ----
  T* Data;
  // One past the last element. Walks such as the one in no_mask_voxels stop only when their
  // pointer equals it, so it has to change together with Data and nElements.
  T* DataEnd;
  // Mutable, so that set_data_owner can pass on the duty to free the buffer even from a const
  // volume. Of the volumes that share a buffer, at most one may have it set, or the buffer would
  // be freed twice.
  mutable bool data_owner;
  // Voxels of a mask count as inside above this value; a value equal to it is outside. It is a
  // double for every T, and copybasicproperties does not carry it over.
  double maskDelimiter;
  int64_t nElements;
  // Signed 64-bit, so that products of sizes have room and negative coordinates can be compared
  // directly: 2000 x 2000 x 1000 voxels is 4e9, beyond a 32-bit int.
  int64_t ColumnsX, RowsY, SlicesZ, dim4, dim5, dim6, dim7;
  std::vector<int64_t> originalSizes;
  float Xdim, Ydim, Zdim, p_TR, pxdim5, pxdim6, pxdim7;
  Matrix StandardSpaceCoordMat;  // sform
  Matrix RigidBodyCoordMat;      // qform
  int StandardSpaceTypeCode;
  int RigidBodyTypeCode;
  mutable int IntentCode;
  mutable float IntentParam1, IntentParam2, IntentParam3;
  int SliceOrderingCode;
  // Voxels in one 3-D frame, and so the distance between frames in the buffer. With 40 x 50 x 30
  // voxels it is 60000, and fbegin(2) starts at element 120000.
  int64_t no_voxels;
  // Coefficients are worked out on demand inside const sampling calls, hence mutable. A const
  // volume can therefore still change while it is read, which matters when threads share it.
  mutable KNOTWEAVER::Knotweaver<T> splint;
  mutable NUMERIKON::kernel interpkernel;
  mutable extrapolation p_extrapmethod;
  mutable interpolation p_interpmethod;
  mutable int splineorder;  // |order|; negative while the coefficient cache is stale
  mutable extrapolation_function p_userextrap;
  mutable interpolation_function p_userinterp;
  mutable T padvalue;
  mutable T extrapval;
  mutable std::vector<bool> ep_valid;
  mutable float displayMaximum, displayMinimum;
  char auxFile[24];
  std::vector<NiftiIO::NiftiExtension> extensions;
  bool RadiologicalFile;

  // ---- construction and destruction ----
  volume();
  volume(int64_t xsize, int64_t ysize, int64_t zsize);
  volume(int64_t xsize, int64_t ysize, int64_t zsize, int64_t tsize);
  volume(int64_t xsize, int64_t ysize, int64_t zsize, int64_t tsize, int64_t d5, int64_t d6, int64_t d7);
  volume(const volume<T>& source, constructionMode mode);
  volume(const volume<T>& source, bool copyData);
  volume(const volume<T>& source);  // deep copy (CLONE)
  volume(volume<T>&& source);  // takes the buffer as it is (owned or aliased)
  virtual ~volume();

  // ---- initialisation ----
  virtual int initialize(int64_t xsize, int64_t ysize, int64_t zsize, int64_t tsize, int64_t d5, int64_t d6,
                         int64_t d7, T* d, bool d_owner);
  int initialize(int64_t xsize, int64_t ysize, int64_t zsize, T* d, bool d_owner);
  int initialize(int64_t xsize, int64_t ysize, int64_t zsize, int64_t tsize, T* d, bool d_owner);
  int reinitialize(int64_t xsize, int64_t ysize, int64_t zsize);
  int reinitialize(int64_t xsize, int64_t ysize, int64_t zsize, int64_t tsize, T* d = nullptr, bool d_owner = true);
  int reinitialize(int64_t xsize, int64_t ysize, int64_t zsize, int64_t tsize, int64_t d5, int64_t d6, int64_t d7);
  void reinitialize(const volume<T>& source, constructionMode mode);
  void destroy();
  void clear() { destroy(); }
  void setdefaultproperties();
  void set_data_owner(bool d_owner) const { data_owner = d_owner; }

  // ---- copying ----
  int copydata(const volume<T>& source, bool isOwner = true);
  void copyproperties(const volume<T>& source);
  // Goes through the virtual equals(), so assigning through a volume<T>& that refers to a
  // ShadowVolume still runs the view's own version and writes into the shared buffer.
  const volume<T>& operator=(const volume<T>& that) { return equals(that); }
  virtual const volume<T>& equals(const volume<T>& source);

  // ---- sizes and properties ----
  int64_t xsize() const { return ColumnsX; }
  int64_t ysize() const { return RowsY; }
  int64_t zsize() const { return SlicesZ; }
  int64_t tsize() const { return dim4; }
  int64_t size1() const { return ColumnsX; }
  int64_t size2() const { return RowsY; }
  int64_t size3() const { return SlicesZ; }
  int64_t size4() const { return dim4; }
  int64_t size5() const { return dim5; }
  int64_t size6() const { return dim6; }
  int64_t size7() const { return dim7; }
  int64_t size(int n) const;
  int64_t maxx() const { return ColumnsX - 1; }
  int64_t maxy() const { return RowsY - 1; }
  int64_t maxz() const { return SlicesZ - 1; }
  int64_t maxt() const { return dim4 - 1; }
  int64_t minx() const { return 0; }
  int64_t miny() const { return 0; }
  int64_t minz() const { return 0; }
  int64_t mint() const { return 0; }
  int64_t nvoxels() const { return no_voxels; }
  int64_t ntimepoints() const { return dim4; }
  int64_t totalElements() const { return nElements; }
  int dimensionality() const;
  void throwsIfNot3D() const;

  float xdim() const { return Xdim; }
  float ydim() const { return Ydim; }
  float zdim() const { return Zdim; }
  float pixdim1() const { return Xdim; }
  float pixdim2() const { return Ydim; }
  float pixdim3() const { return Zdim; }
  float tdim() const { return p_TR; }
  float TR() const { return p_TR; }
  float pixdim4() const { return p_TR; }
  float pixdim5() const { return pxdim5; }
  float pixdim6() const { return pxdim6; }
  float pixdim7() const { return pxdim7; }
  void setxdim(float x);
  void setydim(float y);
  void setzdim(float z);
  void settdim(float tr);
  void setTR(float tr) { settdim(tr); }
  void setd5dim(float d5) { pxdim5 = d5; }
  void setd6dim(float d6) { pxdim6 = d6; }
  void setd7dim(float d7) { pxdim7 = d7; }
  void setdims(float x, float y, float z);
  void setdims(float x, float y, float z, float tr);
  void setdims(float x, float y, float z, float tr, float d5, float d6, float d7);

  float getDisplayMaximum() const { return displayMaximum; }
  float getDisplayMinimum() const { return displayMinimum; }
  void setDisplayMaximumMinimum(float maximum, float minimum) const;
  void setDisplayMaximum(float maximum) const { displayMaximum = maximum; }
  void setDisplayMinimum(float minimum) const { displayMinimum = minimum; }
  void setAuxFile(const std::string& fileName);
  std::string getAuxFile() const;
  int intent_code() const { return IntentCode; }
  float intent_param(int n) const;
  void set_intent(int intent_code, float p1, float p2, float p3) const;
  int sform_code() const { return StandardSpaceTypeCode; }
  int qform_code() const { return RigidBodyTypeCode; }
  Matrix sform_mat() const { return StandardSpaceCoordMat; }
  Matrix qform_mat() const { return RigidBodyCoordMat; }
  void set_sform(int sform_code, const Matrix& snewmat);
  void set_qform(int qform_code, const Matrix& qnewmat);
  double maskThreshold() const { return maskDelimiter; }

  // Spline cache mark: a stale cache keeps its order with a negative sign.
  void negateSpline() const { splineorder = splineorder < 0 ? splineorder : -splineorder; }
  // Gives the raw field, sign included: order 3 reads as -3 once a voxel has been opened for
  // writing. Repeated marking leaves it at -3.
  int getsplineorder() const { return splineorder; }

  // ---- buffer iteration ----
  fast_const_iterator fbegin() const { return Data; }
  fast_const_iterator fend() const { return DataEnd; }
  fast_const_iterator fbegin(int64_t offset) const { return Data + offset * no_voxels; }
  fast_const_iterator fend(int64_t offset) const { return Data + (offset + 1) * no_voxels; }
  nonsafe_fast_iterator nsfbegin()
  {
    // The cache is marked once, when the pointer is taken, and not at each write. If a spline is
    // evaluated in between, writes through the old pointer go unnoticed until some other call
    // marks the cache again.
    negateSpline();
    return Data;
  }
  nonsafe_fast_iterator nsfend() { return DataEnd; }

  // ---- voxel access and extrapolation ----
  bool in_bounds(int64_t x, int64_t y, int64_t z) const
  {
    return x >= 0 && y >= 0 && z >= 0 && x < ColumnsX && y < RowsY && z < SlicesZ;
  }
  bool in_bounds(int64_t t) const { return t >= 0 && t < dim4; }
  bool in_bounds(int64_t x, int64_t y, int64_t z, int64_t t, int64_t d5, int64_t d6, int64_t d7) const
  {
    return in_bounds(x, y, z) && t >= 0 && t < dim4 && d5 >= 0 && d5 < dim5 && d6 >= 0 && d6 < dim6 &&
           d7 >= 0 && d7 < dim7;
  }
  bool in_extraslice_bounds(float x, float y, float z) const;
  bool valid(int64_t x, int64_t y, int64_t z) const;
  bool valid(float x, float y, float z, double tol) const;

  const T& operator()(int64_t x, int64_t y, int64_t z) const
  {
    // There is no time term, so this reads the first frame. On a 2 x 3 x 4 grid, (1, 2, 3) lies at
    // 1 + 2*(2 + 3*3) = 23, the last of its 24 voxels.
    if (in_bounds(x, y, z)) return Data[x + ColumnsX * (y + RowsY * z)];
    return extrapolate(x, y, z);
  }
  T& operator()(int64_t x, int64_t y, int64_t z)
  {
    // Marked before it is known whether the caller writes, so a plain read through a non-const
    // volume also makes the cache stale. Loops that mix reading with spline sampling do better
    // with a const reference.
    negateSpline();
    if (in_bounds(x, y, z)) return Data[x + ColumnsX * (y + RowsY * z)];
    return const_cast<T&>(extrapolate(x, y, z));
  }
  const T& operator()(int64_t x, int64_t y, int64_t z, int64_t t) const
  {
    // Time has no extrapolation: a frame outside 0 to dim4 - 1 is an error with code 5 whatever
    // the method, and only x, y and z may leave the grid.
    if (t < 0 || t >= dim4) imthrow("Out of Bounds (time index)", 5);
    if (in_bounds(x, y, z)) return Data[x + ColumnsX * (y + RowsY * (z + SlicesZ * t))];
    return extrapolate_in_frame(x, y, z, t);
  }
  T& operator()(int64_t x, int64_t y, int64_t z, int64_t t)
  {
    // The cast picks the const overload; a plain call would pick this one again and recurse
    // without end. If the time index is refused, the exception leaves before the cache is marked.
    const T& ref = static_cast<const volume<T>&>(*this)(x, y, z, t);
    negateSpline();
    return const_cast<T&>(ref);
  }
  const T& operator()(int64_t x, int64_t y, int64_t z, int64_t t, int64_t d5, int64_t d6, int64_t d7) const
  {
    if (!in_bounds(x, y, z, t, d5, d6, d7)) imthrow("Out of Bounds (7D index)", 5);
    return Data[linear_index(x, y, z, t, d5, d6, d7)];
  }
  T& operator()(int64_t x, int64_t y, int64_t z, int64_t t, int64_t d5, int64_t d6, int64_t d7)
  {
    if (!in_bounds(x, y, z, t, d5, d6, d7)) imthrow("Out of Bounds (7D index)", 5);
    negateSpline();
    return Data[linear_index(x, y, z, t, d5, d6, d7)];
  }

  // Unchecked: the caller has to know that the position is in the grid, since a wrong x silently
  // lands in a neighbouring row and a wrong z can leave the buffer.
  const T& value(int64_t x, int64_t y, int64_t z) const { return Data[x + ColumnsX * (y + RowsY * z)]; }
  T& value(int64_t x, int64_t y, int64_t z)
  {
    negateSpline();
    return Data[x + ColumnsX * (y + RowsY * z)];
  }
  const T& value(int64_t x, int64_t y, int64_t z, int64_t t) const
  {
    return Data[x + ColumnsX * (y + RowsY * (z + SlicesZ * t))];
  }
  T& value(int64_t x, int64_t y, int64_t z, int64_t t)
  {
    negateSpline();
    return Data[x + ColumnsX * (y + RowsY * (z + SlicesZ * t))];
  }
  const T& value(int64_t x, int64_t y, int64_t z, int64_t t, int64_t d5, int64_t d6, int64_t d7) const
  {
    return Data[linear_index(x, y, z, t, d5, d6, d7)];
  }
  T& value(int64_t x, int64_t y, int64_t z, int64_t t, int64_t d5, int64_t d6, int64_t d7)
  {
    negateSpline();
    return Data[linear_index(x, y, z, t, d5, d6, d7)];
  }
  const T* basicptr(int64_t x, int64_t y, int64_t z) const { return Data + x + ColumnsX * (y + RowsY * z); }
  T* basicptr(int64_t x, int64_t y, int64_t z)
  {
    negateSpline();
    return Data + x + ColumnsX * (y + RowsY * z);
  }

  const T& extrapolate(int64_t x, int64_t y, int64_t z) const;

  void getneighbours(int64_t x, int64_t y, int64_t z, T& v000, T& v001, T& v010, T& v011, T& v100, T& v101,
                     T& v110, T& v111) const
  {
    // All eight corners are read without a test, so (x, y, z) must first pass in_neigh_bounds. The
    // digits of each name are the x, y and z steps: v100 is the next voxel along x, one element
    // on, and v001 the one in the next slice.
    const T* p = Data + x + ColumnsX * (y + RowsY * z);
    const int64_t slice = ColumnsX * RowsY;
    v000 = p[0];
    v100 = p[1];
    v010 = p[ColumnsX];
    v110 = p[ColumnsX + 1];
    v001 = p[slice];
    v101 = p[slice + 1];
    v011 = p[slice + ColumnsX];
    v111 = p[slice + ColumnsX + 1];
  }
  void getneighbours(int64_t x, int64_t y, int64_t z, T& v000, T& v010, T& v100, T& v110) const
  {
    // Stays within one slice, so it also serves the last slice, where the eight-corner form would
    // read past the grid. x + 1 and y + 1 must still exist.
    const T* p = Data + x + ColumnsX * (y + RowsY * z);
    v000 = p[0];
    v100 = p[1];
    v010 = p[ColumnsX];
    v110 = p[ColumnsX + 1];
  }

  void setextrapolationmethod(extrapolation extrapmethod) const { p_extrapmethod = extrapmethod; }
  extrapolation getextrapolationmethod() const { return p_extrapmethod; }
  void setpadvalue(T padval) const { padvalue = padval; }
  T getpadvalue() const { return padvalue; }
  // Stores the function but leaves the method alone; userextrapolation has to be selected with
  // setextrapolationmethod as well.
  void defineuserextrapolation(extrapolation_function extrap) const { p_userextrap = extrap; }
  void setextrapolationvalidity(bool xv, bool yv, bool zv) const;
  std::vector<bool> getextrapolationvalidity() const { return ep_valid; }

  std::vector<int64_t> ptrToCoord(uint64_t offset) const;
  std::vector<int64_t> labelToCoord(int64_t label) const;

  // ---- geometry and orientation ----
  Matrix sampling_mat() const;
  Matrix voxelsetvox2mm_mat() const;
  Matrix niftivox2voxelsetvox_mat() const;
  int left_right_order() const;
  Matrix swapmat(int dim1, int dim2, int dim3) const;
  Matrix swapmat(const std::string& newx, const std::string& newy, const std::string& newz) const;
  void basic_swapdimensions(int dim1, int dim2, int dim3, bool keepLRorder, bool headerOnly);
  void swapdimensions(int dim1, int dim2, int dim3, bool keepLRorder = false);
  void swapdimensions(const std::string& newx, const std::string& newy, const std::string& newz,
                      bool keepLRorder = false);
  void swapLRorder(bool headerOnly = false);
  void setLRorder(int order);
  void makeradiological(bool headerOnly = false);
  void makeneurological();

  // ---- Interpolation ----
  // Sampling at real voxel positions of the first frame; every method returns float.
  interpolation getinterpolationmethod() const { return p_interpmethod; }
  void setinterpolationmethod(interpolation interpmethod) const;
  void defineuserinterpolation(interpolation_function interp) const { p_userinterp = interp; }
  void definekernelinterpolation(const volume<T>& vol) const;
  void definekernelinterpolation(const ColumnVector& kx, const ColumnVector& ky, const ColumnVector& kz, int wx,
                                 int wy, int wz) const;
  void definesincinterpolation(const std::string& sincwindowtype, int w, int nstore) const;
  void definesincinterpolation(const std::string& sincwindowtype, int wx, int wy, int wz, int nstore) const;
  float interpolate(float x, float y, float z) const;
  float interpolatevalue(float x, float y, float z) const;
  float kernelinterpolation(float x, float y, float z) const;
  // B-splines of order 0 to 7 from the coefficient cache, rebuilt when stale.
  void setsplineorder(int order) const;
  void forcesplinecoefcalculation() const;
  float splineinterpolate(float x, float y, float z) const;
  // Value and first partial derivatives (per voxel step) of the trilinear or spline interpolant.
  float interp1partial(float x, float y, float z, int dir, float* pderiv) const;
  float interp3partial(float x, float y, float z, float* dfdx, float* dfdy, float* dfdz) const;
  float spline_interp1partial(float x, float y, float z, int dir, float* pderiv) const;
  float spline_interp3partial(float x, float y, float z, float* dfdx, float* dfdy, float* dfdz) const;
  // ---- end of interpolation ----

  // ---- volume-matrix conversion ----
  ReturnMatrix matrix(const volume<T>& mask, bool using_mask = true) const;
  ReturnMatrix matrix() const;
  ReturnMatrix matrix(const volume<T>& mask, std::vector<long>& voxelLabels) const;
  // A matrix column has no record of its voxel; only the order of the walk over the mask links the
  // two. So the mask, and its threshold, must be the ones the matrix was made with.
  void setmatrix(const Matrix& newmatrix, const volume<T>& mask, T pad = 0, bool using_mask = true);
  void setmatrix(const Matrix& newmatrix);
  volume<int> vol2matrixkey(const volume<T>& mask) const;
  ReturnMatrix matrix2volkey(volume<T>& mask) const;
  ReturnMatrix vec() const;
  ReturnMatrix vec(const volume<T>& mask) const;
  void insert_vec(const ColumnVector& pvec);
  void insert_vec(const ColumnVector& pvec, const volume<T>& mask);
  ReturnMatrix voxelts(long x, long y, long z) const;
  void setvoxelts(const ColumnVector& ts, long x, long y, long z);
  ColumnVector ExtractRow(int j, int k) const;
  ColumnVector ExtractColumn(int i, int k) const;
  void SetRow(int j, int k, const ColumnVector& row);
  void SetColumn(int i, int k, const ColumnVector& col);

  // ---- sub-volumes, regions and frames ----
  ShadowVolume<T> operator[](long t);
  // Hands out a view, not a copy, so v[2] = w writes into the third frame of v. The view must not
  // outlive v or a resize of it, since it uses v's buffer. constSubVolume gives a const volume for
  // callers that must not write.
  ShadowVolume<T> operator[](long t) const;
  const volume<T> constSubVolume(long t) const;
  void copySubVolume(long t, volume<T>& newSubVolume) const;
  void replaceSubVolume(long t, const volume<T>& newVolume);
  void addvolume(const volume<T>& source);
  void deletevolume(long t);
  volume<T> ROI(long minx, long miny, long minz, long mint, long maxx, long maxy, long maxz, long maxt) const;
  void copyROI(const volume<T>& source, long minx, long miny, long minz, long mint, long maxx, long maxy,
               long maxz, long maxt);

  // ---- masked statistics ----
  double sum() const;
  double sum(const volume<T>& mask) const;
  double sumsquares() const;
  double sumsquares(const volume<T>& mask) const;
  double mean() const;
  double mean(const volume<T>& mask) const;
  double variance() const;
  double variance(const volume<T>& mask) const;
  double stddev() const;
  double stddev(const volume<T>& mask) const;
  T min() const;
  T max() const;
  T min(const volume<T>& mask) const;
  T max(const volume<T>& mask) const;
  T min(const volume<T>& mask, std::vector<long>& coords) const;
  T max(const volume<T>& mask, std::vector<long>& coords) const;
  T robustmin() const;
  T robustmax() const;
  std::vector<T> robustlimits(const volume<T>& mask) const;
  T robustmin(const volume<T>& mask) const;
  T robustmax(const volume<T>& mask) const;
  ColumnVector histogram(int nbins, T minval, T maxval) const;
  ColumnVector histogram(int nbins, T minval, T maxval, const volume<T>& mask) const;
  ColumnVector histogram(int nbins) const;
  ColumnVector histogram(int nbins, const volume<T>& mask) const;
  T backgroundval() const;
  T percentile(float pvalue) const;
  T percentile(float pvalue, const volume<T>& mask) const;

  // ---- Voxel-wise arithmetic and thresholds ----
  // Element arithmetic of T (integers wrap, divide truncating, a zero divisor gives 0);
  // a volume operand of lower dimensionality repeats over this one's buffer.
  T operator=(T val);
  const volume<T>& operator+=(T val);
  const volume<T>& operator-=(T val);
  const volume<T>& operator*=(T val);
  const volume<T>& operator/=(T val);
  const volume<T>& operator+=(const volume<T>& source);
  const volume<T>& operator-=(const volume<T>& source);
  const volume<T>& operator*=(const volume<T>& source);
  const volume<T>& operator/=(const volume<T>& source);
  volume<T> operator+(T val) const;
  volume<T> operator-(T val) const;
  volume<T> operator*(T val) const;
  volume<T> operator/(T val) const;
  volume<T> operator+(const volume<T>& vol2) const;
  volume<T> operator-(const volume<T>& vol2) const;
  volume<T> operator*(const volume<T>& vol2) const;
  volume<T> operator/(const volume<T>& vol2) const;
  void binarise(T lowerth, T upperth, threshtype tt = inclusive, bool invert = false);
  void binarise(T thresh);
  void threshold(T lowerth, T upperth, threshtype tt = inclusive);
  void threshold(T thresh);

  // Centre of gravity and principal axes of the first frame.
  ColumnVector cog(const std::string& coordtype = "voxel", bool abscog = false) const;
  ColumnVector principleaxis(int n) const;
  Matrix principleaxes_mat() const;
  // ---- end of voxel-wise arithmetic, thresholds, centre of gravity ----

protected:
  int64_t linear_index(int64_t x, int64_t y, int64_t z, int64_t t, int64_t d5, int64_t d6, int64_t d7) const
  {
    // Nested from the slowest dimension inwards, so each axis costs one multiplication. On a 4 x 3
    // x 2 grid, (1, 2, 1) of frame 1 gives 1 + 4*(2 + 3*(1 + 2*1)) = 45, which is 24 elements past
    // the same voxel of frame 0.
    return x + ColumnsX * (y + RowsY * (z + SlicesZ * (t + dim4 * (d5 + dim5 * (d6 + dim6 * d7)))));
  }
  // Off-grid value of frame t; the frame counts as a 3-D volume of this one's settings.
  const T& extrapolate_in_frame(int64_t x, int64_t y, int64_t z, int64_t t) const;
  const T& extrapolate_core(int64_t x, int64_t y, int64_t z, int64_t t, bool checkDimensionality) const;
  void take_fields(volume<T>& source);
};

// A non-owning view of another volume's buffer (frames from operator[]); assignment
// writes values through, and it can be initialised only once.
template <class T>
class ShadowVolume : public volume<T>
{
public:
  // Guards the rule of one initialisation. The constructors that take a source use it up by
  // aliasing; a default-constructed view still has it to come.
  bool assigned;

  ShadowVolume() : volume<T>(), assigned(false) {}
  ShadowVolume(const volume<T>& source) : volume<T>(), assigned(false) { this->reinitialize(source, ALIAS); }
  // Without this, the compiler's own version would call volume<T>'s copy constructor, which copies
  // deeply; a view copied by value would then lose its link to the buffer.
  ShadowVolume(const ShadowVolume<T>& source) : volume<T>(), assigned(false)
  {
    this->reinitialize(source, ALIAS);
  }
  ~ShadowVolume() override {}

  int initialize(int64_t xsize, int64_t ysize, int64_t zsize, int64_t tsize, int64_t d5, int64_t d6, int64_t d7,
                 T* d, bool d_owner) override;
  using volume<T>::initialize;
  using volume<T>::operator=;
  const volume<T>& equals(const volume<T>& source) override;
  const volume<T>& operator=(const volume<T>& that) { return equals(that); }
  // The compiler's own copy assignment would also overwrite assigned with the other view's flag;
  // this one goes through equals() alone.
  const volume<T>& operator=(const ShadowVolume<T>& that) { return equals(that); }

  // Hides the base method and is not virtual, so which of the two runs depends on the static type:
  // a call through a volume<T>& reaches the base version. The same holds for
  // setinterpolationmethod.
  void setextrapolationmethod(extrapolation extrapmethod) const;
  void setinterpolationmethod(interpolation interp) const;
};

// ---- free functions of the data model ----

// Element-type-independent properties from one volume to another.
template <class S, class D>
void copybasicproperties(const volume<S>& source, volume<D>& dest)
{
  // What depends on the element type is not copied: the two user function pointers have T in their
  // signatures, and splint is a Knotweaver<T>. The destination keeps its own.
  dest.Xdim = source.Xdim;
  dest.Ydim = source.Ydim;
  dest.Zdim = source.Zdim;
  dest.p_TR = source.p_TR;
  dest.pxdim5 = source.pxdim5;
  dest.pxdim6 = source.pxdim6;
  dest.pxdim7 = source.pxdim7;
  dest.originalSizes = source.originalSizes;
  dest.StandardSpaceCoordMat = source.StandardSpaceCoordMat;
  dest.RigidBodyCoordMat = source.RigidBodyCoordMat;
  dest.StandardSpaceTypeCode = source.StandardSpaceTypeCode;
  dest.RigidBodyTypeCode = source.RigidBodyTypeCode;
  dest.RadiologicalFile = source.RadiologicalFile;
  dest.IntentCode = source.IntentCode;
  dest.IntentParam1 = source.IntentParam1;
  dest.IntentParam2 = source.IntentParam2;
  dest.IntentParam3 = source.IntentParam3;
  dest.SliceOrderingCode = source.SliceOrderingCode;
  dest.interpkernel = source.interpkernel;
  dest.p_interpmethod = source.p_interpmethod;
  dest.p_extrapmethod = source.p_extrapmethod;
  dest.padvalue = convert_value<D>(source.padvalue);
  // The order is taken over, but the destination's own cache was never built for
  // these values: it always starts out stale.
  dest.splineorder = source.splineorder < 0 ? source.splineorder : -source.splineorder;
  dest.ep_valid = source.ep_valid;
  dest.displayMaximum = source.displayMaximum;
  dest.displayMinimum = source.displayMinimum;
  if (static_cast<const void*>(&source) != static_cast<const void*>(&dest))
    dest.setAuxFile(source.getAuxFile());
}

// Properties and, with copyData, values converted from S to D.
template <class S, class D>
void copyconvert(const volume<S>& source, volume<D>& dest, bool copyData = true)
{
  if (dest.totalElements() != source.totalElements())
    dest.reinitialize(source.size1(), source.size2(), source.size3(), source.size4(), source.size5(),
                      source.size6(), source.size7());
  // Comes after the resize, so that the resize cannot undo what is set here. With copyData false
  // this is the last step, and no value is converted.
  copybasicproperties(source, dest);
  if (copyData) {
    // out is taken straight from Data, which marks nothing by itself, unlike nsfbegin().
    dest.negateSpline();
    const S* in = source.fbegin();
    D* out = dest.Data;
    for (int64_t i = 0; i < source.totalElements(); ++i) out[i] = convert_value<D>(in[i]);
  }
}

// The 2x2x2 block whose lowest corner is (x, y, z) lies in the grid.
template <class T>
bool in_neigh_bounds(const volume<T>& vol, int64_t x, int64_t y, int64_t z)
{
  // The upper limits are one lower than in in_bounds, because x + 1, y + 1 and z + 1 are read too:
  // with 10 columns x may be 0 to 8. An axis of size 1 has no such block, so a single-slice image
  // never passes.
  return x >= 0 && y >= 0 && z >= 0 && x < vol.xsize() - 1 && y < vol.ysize() - 1 && z < vol.zsize() - 1;
}

// Masked-voxel rule of the statistics: every mask element (all frames) whose value is
// not at or below the mask's threshold counts.
template <class T>
long no_mask_voxels(const volume<T>& mask)
{
  long count = 0;
  const double threshold = mask.maskThreshold();
  // The negated <= lets a NaN through, because every ordered comparison with NaN is false. For
  // values 0.2, NaN and 0.9 with threshold 0.5 the count is 2, whereas mask_columns gives 1.
  for (const T* p = mask.fbegin(); p != mask.fend(); ++p)
    if (!(static_cast<double>(*p) <= threshold)) ++count;
  return count;
}

// Inside test of the walks that form matrix columns: the value is above the mask's
// threshold (a NaN is outside).
template <class T>
inline bool inside_mask(T maskValue, double threshold)
{
  // Whoever walks a mask to fill columns has to use this test, or the number of columns found
  // would differ from mask_columns as soon as the mask holds a NaN.
  return static_cast<double>(maskValue) > threshold;
}

// Number of inside voxels of the mask's first frame: the column count of every
// matrix built on that mask.
template <class T>
long mask_columns(const volume<T>& mask)
{
  long count = 0;
  const double threshold = mask.maskThreshold();
  const T* p = mask.fbegin();
  // Only the first frame is walked, unlike in no_mask_voxels: two frames with 100 inside voxels
  // each give 100 here and 200 there. The totalElements() test stops the loop before p is read
  // when the volume has no elements.
  for (int64_t i = 0; i < mask.nvoxels() && mask.totalElements() > 0; ++i)
    if (inside_mask(p[i], threshold)) ++count;
  return count;
}

// x mirrored into [x1, x2], the edge voxel repeated; period 2*(x2 - x1 + 1).
int64_t mirrorclamp(int64_t x, int64_t x1, int64_t x2);

// The non-negative remainder of x modulo n (n > 0).
int64_t periodic_index(int64_t x, int64_t n);

KNOTWEAVER::ExtrapolationType translate_extrapolation_type(extrapolation ep);

// Axis text of swapdimensions: "x" 1, "-x"/"x-" -1, ... ; anything else 0.
int dimarg(const std::string& val);

// These lines tell every file that includes this header not to instantiate the templates, as
// volume.cpp does it once. The two lists have to agree: a type listed here but not there fails to
// link, and a new element type needs a line in both.
extern template class volume<char>;
extern template class volume<short>;
extern template class volume<int>;
extern template class volume<float>;
extern template class volume<double>;
extern template class ShadowVolume<char>;
extern template class ShadowVolume<short>;
extern template class ShadowVolume<int>;
extern template class ShadowVolume<float>;
extern template class ShadowVolume<double>;

}  // namespace VOXELSET

#endif
