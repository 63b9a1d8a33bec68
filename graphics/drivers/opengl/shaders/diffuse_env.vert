#version 110
// Diffuse map mixed with a reflected environment.
uniform float textureScale;
varying vec3 reflected;
varying vec3 normal;
varying vec3 toLight;
void main()
{
    vec4 eye = gl_ModelViewMatrix * gl_Vertex;
    normal = normalize(gl_NormalMatrix * gl_Normal);
    reflected = reflect(normalize(eye.xyz), normal);
    toLight = normalize(gl_LightSource[0].position.xyz - eye.xyz * gl_LightSource[0].position.w);
    gl_TexCoord[0] = vec4(gl_MultiTexCoord0.xy * textureScale, 0.0, 1.0);
    gl_Position = ftransform();
}
