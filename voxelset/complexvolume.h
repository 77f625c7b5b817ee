// Complex images held as two single-precision volumes of one grid (real and imaginary
// parts), complex values and references to one complex voxel, and the reading and
// saving of complex images (NIfTI datatype 32: pairs of floats, real part first).
#ifndef VOXELSET_COMPLEXVOLUME_H
#define VOXELSET_COMPLEXVOLUME_H

#include <string>

#include "voxelset/volume.h"

namespace VOXELSET {

class complexref;

// A complex value; all arithmetic in single precision.
class complexpoint
{
public:
  complexpoint() : m_real(0.0f), m_imag(0.0f) {}
  complexpoint(float r, float i) : m_real(r), m_imag(i) {}
  complexpoint(float r) : m_real(r), m_imag(0.0f) {}
  complexpoint(const complexref& source);

  float operator=(float val);
  complexpoint& operator=(const complexpoint& source) = default;
  complexpoint& operator=(const complexref& source);

  float re() const { return m_real; }
  float im() const { return m_imag; }

  const complexpoint& operator+=(const complexpoint& val);
  const complexpoint& operator-=(const complexpoint& val);
  const complexpoint& operator*=(const complexpoint& val);
  // No test for a zero divisor: IEEE infinities or NaNs.
  const complexpoint& operator/=(const complexpoint& val);
  complexpoint operator+(const complexpoint& val) const;
  complexpoint operator-(const complexpoint& val) const;
  complexpoint operator*(const complexpoint& val) const;
  complexpoint operator/(const complexpoint& val) const;

  float abs() const;
  // atan2(im, re), in -pi .. pi.
  float phase() const;

private:
  float m_real;
  float m_imag;
};

// The real and imaginary value of one voxel, owned by the volumes they lie in.
class complexref
{
public:
  complexref(float* r, float* i) : m_real(r), m_imag(i) {}
  float* re_pointer() const { return m_real; }
  float* im_pointer() const { return m_imag; }
  const complexpoint& operator=(const complexpoint& val);

private:
  float* m_real;
  float* m_imag;
};

// Real and imaginary parts of the same sizes. Voxel-wise operations follow the size
// rules of the volume operators.
class complexvolume
{
public:
  complexvolume() {}
  // Both parts x by y by z, filled with 0.
  complexvolume(int xsize, int ysize, int zsize);
  complexvolume(const complexvolume& source);
  // Image error 2 when the two parts differ in any size.
  complexvolume(const volume<float>& r, const volume<float>& i);
  // Imaginary part of r's sizes and properties, all 0.
  complexvolume(const volume<float>& r);
  ~complexvolume() {}

  void destroy();
  // Real voxels val, imaginary voxels 0; sizes unchanged.
  float operator=(float val);
  complexvolume& operator=(const complexvolume& source);
  // Both parts take the properties of source's real part.
  int copyproperties(const complexvolume& source);
  // Voxels of both parts; image error 2 (nothing changed) when an element count differs.
  int copydata(const complexvolume& source);

  volume<float>& re() { return real; }
  volume<float>& im() { return imag; }
  const volume<float>& re() const { return real; }
  const volume<float>& im() const { return imag; }
  float& re(int x, int y, int z) { return real(x, y, z); }
  float& im(int x, int y, int z) { return imag(x, y, z); }
  const float& re(int x, int y, int z) const { return real(x, y, z); }
  const float& im(int x, int y, int z) const { return imag(x, y, z); }
  complexref operator()(int x, int y, int z);

  int xsize() const { return static_cast<int>(real.xsize()); }
  int ysize() const { return static_cast<int>(real.ysize()); }
  int zsize() const { return static_cast<int>(real.zsize()); }
  float xdim() const { return real.xdim(); }
  float ydim() const { return real.ydim(); }
  float zdim() const { return real.zdim(); }
  void setxdim(float x);
  void setydim(float y);
  void setzdim(float z);
  void setdims(float x, float y, float z);
  int nvoxels() const { return static_cast<int>(real.nvoxels()); }

  const complexvolume& operator+=(const complexpoint& val);
  const complexvolume& operator-=(const complexpoint& val);
  const complexvolume& operator*=(const complexpoint& val);
  const complexvolume& operator/=(const complexpoint& val);
  const complexvolume& operator+=(const complexvolume& val);
  const complexvolume& operator-=(const complexvolume& val);
  const complexvolume& operator*=(const complexvolume& val);
  const complexvolume& operator/=(const complexvolume& val);
  complexvolume operator+(const complexpoint& val) const;
  complexvolume operator-(const complexpoint& val) const;
  complexvolume operator*(const complexpoint& val) const;
  complexvolume operator/(const complexpoint& val) const;
  complexvolume operator+(const complexvolume& val) const;
  complexvolume operator-(const complexvolume& val) const;
  complexvolume operator*(const complexvolume& val) const;
  complexvolume operator/(const complexvolume& val) const;

  // Magnitude and phase of the first frame (further frames: the real part's).
  volume<float> abs() const;
  volume<float> phase() const;

  // z slice as a complex volume of depth 1 with default properties; a slice off the
  // grid reads each part's extrapolated values.
  complexvolume extract_slice(int slice) const;
  // Slice 0 of data into z slice slice; a slice off the grid changes no voxel.
  void overwrite_slice(const complexvolume& data, int slice);

private:
  volume<float> real;
  volume<float> imag;
};

// Reads a complex image (or a real one, whose imaginary part becomes 0) into two
// volumes; with read_img_data false only the voxel sizes and left-right handling are
// applied to the volumes as they are. 0, or -1 for an empty filename. Failures of the
// name and header raise image error 22; on any failure the volumes keep what they held.
int read_complexvolume(volume<float>& realvols, volume<float>& imagvols, const std::string& filename,
                       bool read_img_data = true);
int read_complexvolume(complexvolume& vol, const std::string& filename);

// Writes the two parts as one complex image of the type chosen by VYROUTPUTTYPE, in
// the left-right order of their files; the parts are unchanged afterwards. 0, or -1
// (nothing written) when the real part has no frame; image error 2 when the parts
// differ in element count.
int save_complexvolume(const volume<float>& realvols, const volume<float>& imagvols, const std::string& filename);
int save_complexvolume(const complexvolume& vol, const std::string& filename);

}  // namespace VOXELSET

#endif
