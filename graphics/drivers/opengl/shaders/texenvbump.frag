#version 110
uniform samplerCube envMapCUBE;
uniform sampler2D diffMap2D;
uniform sampler2D normalMap2D;
uniform vec4 matColor;
uniform float fMixEnvDiff;
uniform float specular;
uniform float shininess;
varying vec3 eyePosition;
varying vec3 normal;
varying vec3 tangent;
varying vec3 toLight;
void main()
{
    vec3 n = normalize(normal);
    vec3 t = normalize(tangent);
    vec3 b = cross(n, t);
    vec3 bump = texture2D(normalMap2D, gl_TexCoord[0].xy).xyz * 2.0 - 1.0;
    vec3 bent = normalize(t * bump.x + b * bump.y + n * bump.z);
    vec3 l = normalize(toLight);
    vec3 v = normalize(-eyePosition);
    float lit = 0.35 + 0.65 * max(dot(bent, l), 0.0);
    float shine = specular * pow(max(dot(reflect(-l, bent), v), 0.0), shininess);
    vec4 diffuse = texture2D(diffMap2D, gl_TexCoord[0].xy) * matColor * lit;
    vec4 environment = textureCube(envMapCUBE, reflect(-v, bent)) * matColor;
    gl_FragColor = vec4(mix(diffuse.rgb, environment.rgb, fMixEnvDiff) + vec3(shine), matColor.a);
}
