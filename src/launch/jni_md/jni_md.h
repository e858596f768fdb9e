/* Machine-dependent JNI definitions for 64-bit Windows, used with the JDK's
   jni.h in the cross build (the JDK installed on the build machine brings only
   its Linux variant). long is 32 bits on Windows, so jint is long, as the JVMs
   for Windows declare it. */
#ifndef _JAVASOFT_JNI_MD_H_
#define _JAVASOFT_JNI_MD_H_

#define JNIEXPORT __declspec(dllexport)
#define JNIIMPORT __declspec(dllimport)
#define JNICALL __stdcall

typedef long jint;
typedef long long jlong;
typedef signed char jbyte;

#endif /* !_JAVASOFT_JNI_MD_H_ */
